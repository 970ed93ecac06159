/* Exercises identifier spellings, dollar signs included, beside stray characters such as @. */
_ a A z Z abc_123 _start __reserved x1y2z3
$dollar in$middle end$ $
\ backslash @at `tick
a_very_long_identifier_name_that_keeps_going_and_going_for_a_while_longer
