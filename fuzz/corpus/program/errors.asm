MOV A, 1
DIV A, 0
FOO
MOV PC, 3
JP nowhere
