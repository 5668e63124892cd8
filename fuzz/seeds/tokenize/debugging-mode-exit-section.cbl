       IDENTIFICATION DIVISION.
       PROGRAM-ID. FLOW.
       ENVIRONMENT DIVISION.
       CONFIGURATION SECTION.
       SOURCE-COMPUTER. X WITH DEBUGGING MODE.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 I PIC 9(4) COMP.
       01 J PIC X.
       PROCEDURE DIVISION.
       S1 SECTION.
       A1.
           PERFORM S2 THRU S3.
           PERFORM A3.
           STOP RUN.
       A2.
           GO TO A1.
       S2 SECTION.
       A3.
           ADD 1 TO I
           IF I > 5 EXIT SECTION.
           GO TO A3.
       S3 SECTION.
       A4.
           EXIT SECTION.
       A5.
           EXIT PARAGRAPH.
      D    DISPLAY J.
       >>D DISPLAY J.
