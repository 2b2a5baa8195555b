mov a, 3
call Double
call double
hlt
Double: add a, a
nop
ret
