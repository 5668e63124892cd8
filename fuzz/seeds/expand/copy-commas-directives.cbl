       IDENTIFICATION DIVISION.
       PROGRAM-ID. E1.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY REC REPLACING ==:P:,X== BY ==WS;Y== ,A, BY B ;C; BY D.
       COPY LEAF. COPY REC REPLACING ==:P:== BY ==Q==. COPY WIDE.
      >>D COPY LEAF.
      >>D COPY REC REPLACING ==:P:== BY ==DBG==.
       >>IF X DEFINED
       COPY LEAF. COPY NEST.
       >>ELSE
       COPY EMPTY. >>IF Y DEFINED COPY LEAF. >>END-IF
       >>END-IF
       REPLACE ==A,B== BY ==C;D== ==X;;Y== BY ==Z,,W==.
       01 A,B PIC X.
       01 X;;Y PIC X.
       REPLACE OFF.
       COPY REC
      -    REPLACING ==:P:== BY ==CONT==.
