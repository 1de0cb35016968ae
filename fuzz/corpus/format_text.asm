%N%S:
%N%S:
FOO %s%d
