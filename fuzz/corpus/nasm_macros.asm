%define twice(x) ((x)*2)
%assign n 3
%macro put 1-2 9
  db %1, %2, %0
%%here: dw %%here
%endmacro
%rep n
  put twice(n)
%assign n n-1
%if n == 1
%exitrep
%endif
%endrep
%macro pushall 1-*
%rep %0
  push %1
%rotate 1
%endrep
%endmacro
  pushall ax, bx
%push
%$top: jmp %$top
%pop
%strlen len 'abc'
%ifidn len, 3
  db len
%elifnum len
%warning counted
%endif
