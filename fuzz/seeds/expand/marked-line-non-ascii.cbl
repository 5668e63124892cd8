       IDENTIFICATION DIVI       IDENTIFICATION DIVISION.
       PROGRAM-SION.
       PROGREPLAkeis=A== BY =       IDENT >C >  DOPY LEAF.
     0>>D COPY REC REP=B COPY ﻿ RID. E1.
 NEST.CPATA DIVISION.. COPY REC R1 A,B PIC X.
       01 X;;Y PIC X.
       REPLACE OFF.
 =     COPY REC
      -    D== ==X;;Y==2BY ==Z,,W==.
       01£ A,B PIC X.
       01 X;';Y PIC X.
       REEPLACING ==:P:,X== BY ==WS;Y== ,A, BY B ;C; BY D.
       COPY LEAF. COPY REC REPLACING ==:P:== BY ==Q==. COPY WIDE.
 P