/* block */ a /* two
lines */ b // line comment
c /*/ still a comment */ d
e // spliced \
comment f
g/**/h /***/ i
/* star * slash / mixed */ j
