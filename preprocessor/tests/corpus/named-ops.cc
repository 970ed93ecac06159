// Sets each C++ alternative operator name among plain one-letter identifiers.
a and b or c not d bitand e bitor f xor g compl h
i and_eq j or_eq k xor_eq l not_eq m
