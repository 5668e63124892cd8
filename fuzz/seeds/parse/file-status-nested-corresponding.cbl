       IDENTIFICATION DIVISION.
       PROGRAM-ID. OUTER.
       AUTHOR. SOMEONE
           WHO WROTE THIS.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT IN-F ASSIGN TO INF ORGANIZATION INDEXED
               RECORD KEY IS IN-KEY FILE STATUS IS WS-FS1 WS-FS2.
           SELECT SRT ASSIGN TO SRTW.
       I-O-CONTROL.
           SAME AREA FOR IN-F.
       DATA DIVISION.
       FILE SECTION.
       FD IN-F GLOBAL.
       01 IN-REC.
          05 IN-KEY PIC X(4).
          05 IN-DATA PIC X(20).
       SD SRT.
       01 SRT-REC PIC X(24).
       WORKING-STORAGE SECTION.
       01 WS-FS1 PIC XX.
       01 WS-FS2.
          05 WS-FS2A PIC 99 COMP.
          05 WS-FS2B PIC 9(4) COMP.
       01 WS-EOF PIC X VALUE 'N'.
          88 EOF VALUE 'Y'.
       01 WS-TAB.
          05 WS-ENT OCCURS 10 INDEXED BY IX.
             10 WS-ED PIC ZZ,ZZ9.99-.
             10 WS-ED2 PIC $$$,$$9.99CR.
             10 WS-X PIC X(3).
       01 WS-AMT PIC S9(5)V99 VALUE -123.45.
       01 WS-G1.
          05 A PIC 9.
          05 B PIC X.
       LINKAGE SECTION.
       01 LK-A PIC X(10).
       PROCEDURE DIVISION USING LK-A.
       MAIN SECTION.
       P1.
           INITIALIZE WS-TAB REPLACING NUMERIC-EDITED BY 5
                                       ALPHANUMERIC BY 'A'.
           COMPUTE WS-ED(1) = WS-AMT * 2.
           MOVE WS-AMT TO WS-ED2(2).
           OPEN INPUT IN-F.
           PERFORM P-READ.
           PERFORM UNTIL EOF
              SET IX TO 1
              DISPLAY WS-ED(IX)
              PERFORM P-READ
           END-PERFORM.
           IF WS-FS1 = '10' OR WS-FS2A > 0 DISPLAY 'X' END-IF.
           SORT SRT ON ASCENDING KEY SRT-REC USING IN-F GIVING IN-F.
           PERFORM S2.
           CALL 'INNER' USING WS-G1.
           GOBACK.
       P-READ.
           READ IN-F AT END SET EOF TO TRUE.
       S2 SECTION.
       S2-A.
           IF A = 1 EXIT SECTION END-IF.
           GO TO S2-B.
       S2-B.
           IF B = 'X' EXIT SECTION.
           DISPLAY 'B'.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. INNER.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 WS-G1.
          05 A PIC 9.
          05 B PIC X.
       LINKAGE SECTION.
       01 LK-G.
          05 A PIC 9.
          05 B PIC X.
       PROCEDURE DIVISION USING LK-G.
           MOVE CORRESPONDING LK-G TO WS-G1.
           READ IN-F.
           GOBACK.
       END PROGRAM INNER.
       END PROGRAM OUTER.
