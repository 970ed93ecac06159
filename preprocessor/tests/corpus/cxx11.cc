// Exercises C++11 digraphs, raw strings, encoding prefixes and user-defined literal suffixes.
a::b ->* .* <::x <::: <::> <:
R"(raw)" R"d(x)d" LR"(w)" u8R"(u)" uR"(s)" UR"(t)" R"x()x )x" R"x(a)x"
R"(multi
line)" after
"s"_suffix 'c'_ch "t"s 12_km 1.5_mi
u8"u" u"s" U"t" L"w" u'c' U'c' L'c'
