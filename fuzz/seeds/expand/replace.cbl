REPLACE ==A== BY ==B==.
MOVE A TO C. *> it's
REPLACE OFF.
COPY LEAF REPLACING LEADING ==X== BY ==Z== 'q' BY 'r'.
COPY '../x'.
