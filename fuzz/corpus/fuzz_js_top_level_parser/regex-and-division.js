f = function() { return [1, (2 / 3), {k: /x\//g}]; };
if (x) { y = 2; }
z = a / b / c;
