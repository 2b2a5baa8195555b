mov a, 0
mov c, 0AH ; ten
Loop1: add a, c
loop loop1
hlt
