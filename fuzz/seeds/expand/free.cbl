ID DIVISION.
*> it's free form
COPY WIDE REPLACING ==:P:== BY ==W==. COPY EMPTY.
REPLACE ==W-A== BY ==Z==.
