x 'abc
y "def
z '
w "
