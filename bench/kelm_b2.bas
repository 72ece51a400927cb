10 REM B2: 1,000,000 appends to a growing string, substrings, concatenation, LEN
15 DIM A$(200),B$(60)
20 L=0
30 FOR I=1 TO 20000
40 A$=""
50 FOR J=1 TO 50
60 A$=A$,"ABCD"
70 NEXT J
80 FOR J=1 TO 50
90 B$=A$(J*4-3,J*4-1),A$(1,J)
100 L=L+LEN(B$)
110 NEXT J
120 NEXT I
130 PRINT L;LEN(A$);B$
