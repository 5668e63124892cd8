      * Sample program: reads employee records and totals the payroll.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. PAYROLL.
       AUTHOR. KORVANE SAMPLES.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT EMP-FILE ASSIGN TO EMPFILE
               ORGANIZATION IS SEQUENTIAL
               FILE STATUS IS WS-EMP-STATUS.
       DATA DIVISION.
       FILE SECTION.
       FD  EMP-FILE.
       01  EMP-RECORD.
           05  EMP-ID              PIC 9(6).
           05  EMP-NAME            PIC X(30).
           05  EMP-SALARY          PIC S9(7)V99 COMP-3.
       WORKING-STORAGE SECTION.
       01  WS-EMP-STATUS           PIC XX VALUE '00'.
           88  WS-EMP-OK           VALUE '00'.
           88  WS-EMP-EOF          VALUE '10'.
       01  WS-TOTAL                PIC S9(9)V99 VALUE ZERO.
       01  WS-COUNT                PIC 9(5) VALUE 0.
       01  WS-MESSAGE              PIC X(40) VALUE 'PAYROLL TOTAL FOR AL
      -    'L EMPLOYEES'.
       PROCEDURE DIVISION.
       MAIN-LOGIC.
           OPEN INPUT EMP-FILE
           PERFORM READ-EMPLOYEE
           PERFORM UNTIL WS-EMP-EOF
               ADD EMP-SALARY TO WS-TOTAL
               ADD 1 TO WS-COUNT
               PERFORM READ-EMPLOYEE
           END-PERFORM
           CLOSE EMP-FILE
           DISPLAY WS-MESSAGE ' ' WS-TOTAL
           DISPLAY 'EMPLOYEES: ' WS-COUNT
           STOP RUN.
       READ-EMPLOYEE.
           READ EMP-FILE
               AT END SET WS-EMP-EOF TO TRUE
           END-READ.
