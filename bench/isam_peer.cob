      * The ISAM peer of bench_records: the same product records, kept in
      * an indexed file of GnuCOBOL's own (its prime key and the four
      * alternate keys with duplicates of the product file), inserted or
      * updated as bench_records does with the record files.
      *
      *   isam_peer insert FILE IMAGES   each image: a READ by key that
      *                                  misses, then a WRITE
      *   isam_peer update FILE IMAGES   each image: a READ by key, then a
      *                                  REWRITE with the image
      *
      * IMAGES holds 943-byte records one after the other, in the order to
      * apply them. The exit code is 0 when every operation gave the
      * status it should.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. ISAMPEER.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT IMAGES ASSIGN TO WS-IMAGES
               ORGANIZATION IS RECORD SEQUENTIAL
               FILE STATUS IS WS-IMAGES-STATUS.
           SELECT PRODUTO ASSIGN TO WS-FILE
               ORGANIZATION IS INDEXED
               ACCESS MODE IS DYNAMIC
               RECORD KEY IS PRO-CODIGO
               ALTERNATE RECORD KEY IS PRO-ALT1 WITH DUPLICATES
               ALTERNATE RECORD KEY IS PRO-ALT2 WITH DUPLICATES
               ALTERNATE RECORD KEY IS PRO-ALT3 WITH DUPLICATES
               ALTERNATE RECORD KEY IS PRO-ALT4 WITH DUPLICATES
               FILE STATUS IS WS-STATUS.
       DATA DIVISION.
       FILE SECTION.
       FD  IMAGES.
       01  IMAGE-RECORD              PIC X(943).
       FD  PRODUTO.
       01  PRO-RECORD.
           05 PRO-CODIGO             PIC X(6).
           05 PRO-ALT1               PIC X(18).
           05 PRO-ALT2               PIC X(18).
           05 PRO-ALT3               PIC X(46).
           05 PRO-ALT4               PIC X(9).
           05 FILLER                 PIC X(846).
       WORKING-STORAGE SECTION.
       01  WS-MODE                   PIC X(8).
       01  WS-FILE                   PIC X(512).
       01  WS-IMAGES                 PIC X(512).
       01  WS-STATUS                 PIC XX.
       01  WS-IMAGES-STATUS          PIC XX.
       01  WS-DONE                   PIC X VALUE "N".
       01  WS-COUNT                  PIC 9(9) VALUE 0.
       PROCEDURE DIVISION.
       MAIN-PROCEDURE.
           ACCEPT WS-MODE FROM ARGUMENT-VALUE
           ACCEPT WS-FILE FROM ARGUMENT-VALUE
           ACCEPT WS-IMAGES FROM ARGUMENT-VALUE
           OPEN INPUT IMAGES
           IF WS-IMAGES-STATUS NOT = "00"
               DISPLAY "isam_peer: images: " WS-IMAGES-STATUS
               STOP RUN RETURNING 1
           END-IF
           IF WS-MODE = "insert"
               OPEN OUTPUT PRODUTO
               CLOSE PRODUTO
           END-IF
           OPEN I-O PRODUTO
           IF WS-STATUS NOT = "00"
               DISPLAY "isam_peer: open: " WS-STATUS
               STOP RUN RETURNING 1
           END-IF
           PERFORM UNTIL WS-DONE = "Y"
               READ IMAGES
                   AT END MOVE "Y" TO WS-DONE
                   NOT AT END PERFORM ONE-IMAGE
               END-READ
           END-PERFORM
           CLOSE PRODUTO
           CLOSE IMAGES
           IF WS-STATUS NOT = "00"
               DISPLAY "isam_peer: close: " WS-STATUS
               STOP RUN RETURNING 1
           END-IF
           STOP RUN RETURNING 0.
       ONE-IMAGE.
           ADD 1 TO WS-COUNT
           MOVE IMAGE-RECORD(1:6) TO PRO-CODIGO
           READ PRODUTO KEY IS PRO-CODIGO
           IF WS-MODE = "insert"
               IF WS-STATUS NOT = "23"
                   DISPLAY "isam_peer: read " WS-COUNT ": " WS-STATUS
                   STOP RUN RETURNING 1
               END-IF
               WRITE PRO-RECORD FROM IMAGE-RECORD
           ELSE
               IF WS-STATUS NOT = "00"
                   DISPLAY "isam_peer: read " WS-COUNT ": " WS-STATUS
                   STOP RUN RETURNING 1
               END-IF
               REWRITE PRO-RECORD FROM IMAGE-RECORD
           END-IF
           IF WS-STATUS NOT = "00" AND WS-STATUS NOT = "02"
               DISPLAY "isam_peer: change " WS-COUNT ": " WS-STATUS
               STOP RUN RETURNING 1
           END-IF.
