// Compile-time checks of the option table.  Included at the end of the
// generated options.cc, where opt_table is a constant expression, so that a
// change of the definitions that moves or alters a row the rest of the
// system names fails the build.

#ifndef ZOR_OPTIONS_TABLE_CHECKS_H
#define ZOR_OPTIONS_TABLE_CHECKS_H

namespace opt_table_checks {

// Compares two texts in a constant expression, where std::strcmp can't be relied on. A null
// pointer equals only another null, so a row with no text is kept apart from one with an empty
// text. For "-o" and "-ob" the loop stops after two steps with the terminator against 'b', and the
// result is false.
constexpr bool same_text(const char *a, const char *b) {
  if (!a || !b)
    return a == b;
  // Testing *a first keeps both pointers inside their texts: if b ends earlier, its terminator
  // differs from *a and the loop stops there.
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// In a static_assert, an index beyond the array is no constant expression, so a stale index breaks
// the build instead of reading stray memory.
constexpr const opt_record &row(std::size_t index) { return opt_table[index]; }

// The defaults are part of the check: leaving out arg or neg_arg demands that the row holds null
// there, not that the field is ignored. A plain alias that gains an argument therefore fails its
// assertion.
constexpr bool is_alias_of(std::size_t index, std::size_t target,
                           const char *arg = nullptr,
                           const char *neg_arg = nullptr) {
  return row(index).alias_target == target &&
         same_text(row(index).alias_arg, arg) &&
         same_text(row(index).neg_alias_arg, neg_arg);
}

// The special indices follow the last row.
static_assert(opt_count == 1292);
// Counting resumes at opt_count + 1. The value 1292 itself is left free because back_chain and
// alias_target use opt_count to say "no row".
static_assert(OPT_SPECIAL_UNKNOWN == 1293);
static_assert(OPT_SPECIAL_IGNORE == 1294);
static_assert(OPT_SPECIAL_PROGRAM_NAME == 1295);
static_assert(OPT_SPECIAL_INPUT_FILE == 1296);
// Eleven languages take bits 0 to 10 of the mask, so the highest is 0x400, the value asserted for
// OPT_LANG_OBJCXX below.
static_assert(opt_lang_count == 11 && opt_enum_count == 16);
static_assert(OPT_CLASS_DRIVER == 0x80000 && OPT_CLASS_TARGET == 0x100000 &&
              OPT_CLASS_COMMON == 0x200000);
static_assert(OPT_LANG_ADA == 1 && OPT_LANG_C == 8 && OPT_LANG_CXX == 0x10 &&
              OPT_LANG_OBJCXX == 0x400);

// First and last rows; the index names the driver uses.
static_assert(OPT_HHH == 0 && same_text(row(OPT_HHH).text, "-###"));
// Ties the last name to the count: a row added after -z, or a count that is out of step with the
// names, fails here.
static_assert(OPT_z == opt_count - 1 && same_text(row(OPT_z).text, "-z"));
static_assert(same_text(row(OPT_o).text, "-o") &&
              same_text(row(OPT_x).text, "-x"));
// Both '-' and '=' become '_' in an index name, so the trailing underscore is all that tells
// --help= from --help.
static_assert(same_text(row(OPT__help).text, "--help") &&
              same_text(row(OPT__help_).text, "--help="));
// By that naming these two rows would get the same name, which is why the one ending in a dash is
// spelled out as _dash.
static_assert(same_text(row(OPT_Wlarger_than_dash).text, "-Wlarger-than-") &&
              same_text(row(OPT_Wlarger_than_).text, "-Wlarger-than="));
static_assert(same_text(row(OPT_fcompare_debug_).text, "-fcompare-debug="));
// A '+' becomes 'p' in the name: c++98 gives cpp98, and -gstabs+ gives gstabsp.
static_assert(same_text(row(OPT_std_cpp98).text, "-std=c++98"));
static_assert(same_text(row(OPT_gstabsp).text, "-gstabs+"));

// Back chains: the longest joined prefix row.
static_assert(row(OPT_fdump_passes).back_chain == OPT_fdump_);
// The text -lang-asm could also be read as -l with the argument "ang-asm". The chain leads from
// the longer row to that shorter reading.
static_assert(row(OPT_lang_asm).back_chain == OPT_l);
static_assert(row(OPT_gstabsp).back_chain == OPT_gstabs);
// opt_count ends a chain: no shorter joined row is a prefix of -fdump-. Zero could not serve,
// since it is the index of -###.
static_assert(row(OPT_fdump_).back_chain == opt_count);

// Joined rows that cancel only themselves.
static_assert(row(OPT_Wl_).neg_index == OPT_Wl_ &&
              (row(OPT_Wl_).flags & OPT_JOINED));
static_assert(row(OPT_Wa_).neg_index == OPT_Wa_ &&
              row(OPT_Wp_).neg_index == OPT_Wp_);

// Negation groups.
static_assert(row(OPT_fPIC).neg_index == OPT_fPIE &&
              row(OPT_fpie).neg_index == OPT_fPIC);
// The links form a ring, here of two rows, so a walk from either one comes back to its start. A
// link changed on one side alone would leave a walk that never returns to where it began.
static_assert(row(OPT_pie).neg_index == OPT_shared &&
              row(OPT_shared).neg_index == OPT_pie);
static_assert(row(OPT_m32).neg_index == OPT_m64 &&
              row(OPT_m64).neg_index == OPT_m32);
static_assert(row(OPT_gxcoffp).neg_index == OPT_gcoff);
// These links run one way: -cpp= leads to -nocpp, which leads on to -cpp. The group therefore has
// at least three rows, and its members can't be treated as a simple pair.
static_assert(row(OPT_cpp_).neg_index == OPT_nocpp &&
              row(OPT_nocpp).neg_index == OPT_cpp);
// A row that cancels nothing holds -1 here, unlike the opt_count used for chains and aliases. Test
// for it before using neg_index as an index.
static_assert(row(OPT_o).neg_index == -1 &&
              row(OPT_fcompare_debug_second).neg_index == -1);

// Aliases, ignored rows and their arguments.
static_assert(is_alias_of(OPT_fhelp, OPT__help) &&
              (row(OPT_fhelp).flags & (OPT_CLASS_DRIVER | OPT_CLASS_COMMON)) ==
                  (OPT_CLASS_DRIVER | OPT_CLASS_COMMON));
// An alias_target of opt_count marks a row that is no alias, so --sysroot reaches its real row in
// a single step.
static_assert(row(OPT__sysroot_).alias_target == opt_count &&
              is_alias_of(OPT__sysroot, OPT__sysroot_));
// The first argument serves the positive form and the second the negative: -Wformat becomes
// -Wformat=1 and -Wno-format becomes -Wformat=0.
static_assert(is_alias_of(OPT_Wformat, OPT_Wformat_, "1", "0"));
static_assert(is_alias_of(OPT_fstack_check, OPT_fstack_check_, "specific",
                          "no"));
static_assert(is_alias_of(OPT_mfused_madd, OPT_ffp_contract_, "fast", "off"));
static_assert(is_alias_of(OPT_Werror_implicit_function_declaration, OPT_Werror_,
                          "implicit-function-declaration"));
static_assert(is_alias_of(OPT__include_barrier, OPT_I, "-"));
// The target is plain -misel with no argument, so the negative_alias bit alone carries the "off"
// sense.
static_assert(is_alias_of(OPT_misel_no, OPT_misel) &&
              row(OPT_misel_no).bits.negative_alias);
static_assert(is_alias_of(OPT_d, OPT_foutput_class_dir_) &&
              row(OPT_d).bits.separate_alias);
// The target here is a special index, 1294, beyond the table's 1292 rows. Code that follows
// alias_target must test for it before indexing the table.
static_assert(row(OPT_fall_virtual).alias_target == OPT_SPECIAL_IGNORE &&
              row(OPT_mpowerpc).alias_target == OPT_SPECIAL_IGNORE &&
              row(OPT_Wimport).alias_target == OPT_SPECIAL_IGNORE);

// Attribute bits from each list.
static_assert(row(OPT_fkeep_inline_dllexport).bits.disabled &&
              (row(OPT_fkeep_inline_dllexport).flags & 0x3f07ff) == 0);
// One bit per assertion: clang warns about && between such operands.
static_assert(row(OPT_MD).bits.no_driver_arg);
static_assert(row(OPT__write_user_dependencies).bits.no_driver_arg);
static_assert(row(OPT_lang_asm).bits.reject_driver);
static_assert(row(OPT_quiet).bits.reject_driver);
static_assert(row(OPT_fcompare_debug_second).bits.reject_negative);
static_assert(row(OPT_pie).bits.reject_negative);
static_assert(!row(OPT_fPIC).bits.reject_negative);
static_assert(row(OPT_Wl_).bits.missing_ok);
static_assert(row(OPT_ftrack_macro_expansion).bits.missing_ok);
// Unlike -ftrack-macro-expansion=, this row does not accept an empty argument, though both take an
// unsigned number.
static_assert(!row(OPT_ftemplate_depth_).bits.missing_ok);
static_assert(row(OPT_ftemplate_depth_).bits.uinteger);
static_assert(row(OPT_ftrack_macro_expansion).bits.uinteger);
static_assert(row(OPT_G).bits.uinteger);
static_assert(row(OPT_misel).bits.wide_value);
static_assert(row(OPT_m32).bits.wide_value);
static_assert((row(OPT__preprocess).flags & OPT_UNDOCUMENTED) != 0);
static_assert((row(OPT_cpp_).flags & OPT_CPP_EQUALS_BIT) != 0);

// Messages.
static_assert(same_text(row(OPT_o).missing_arg_msg,
                        "missing filename after %qs") &&
              same_text(row(OPT__output_).missing_arg_msg,
                        "missing filename after %qs"));
static_assert(same_text(row(OPT_F).missing_arg_msg, "missing path after %qs") &&
              same_text(row(OPT_D).missing_arg_msg,
                        "macro name missing after %qs"));
static_assert(row(OPT_x).missing_arg_msg == nullptr);
static_assert(same_text(row(OPT_fxref).warn_msg,
                        "switch %qs is no longer supported"));
static_assert(same_text(row(OPT_mabi_d64).warn_msg, "using darwin64 ABI"));
static_assert(same_text(
    row(OPT__help_).help,
    "--help=<class>\tDisplay descriptions of a specific class of options.  "
    "<class> is one or more of optimizers, target, warnings, undocumented, "
    "params"));

// Variables.
static_assert(row(OPT_o).var_kind == OPT_VAR_STRING &&
              row(OPT_o).var_offset != OPT_NO_VARIABLE);
static_assert(row(OPT_v).var_kind == OPT_VAR_BOOLEAN &&
              row(OPT_pipe).var_offset != OPT_NO_VARIABLE);
// Two separate rows write 1 and 0 to one field. Were the offsets to differ, -gno-split-dwarf would
// no longer undo an earlier -gsplit-dwarf.
static_assert(row(OPT_gsplit_dwarf).var_kind == OPT_VAR_EQUAL &&
              row(OPT_gsplit_dwarf).var_value == 1 &&
              row(OPT_gno_split_dwarf).var_value == 0 &&
              row(OPT_gsplit_dwarf).var_offset ==
                  row(OPT_gno_split_dwarf).var_offset);
// Both spellings share one field and differ in the level stored, so code that tests the field for
// non-zero accepts either, while a test for 2 accepts -fPIC alone.
static_assert(row(OPT_fPIC).var_value == 2 && row(OPT_fpic).var_value == 1 &&
              row(OPT_fPIC).var_offset == row(OPT_fpic).var_offset);
// Both rows act on the ISA flag word. -m32 clears bit 0, which the template value 0x7002001 has
// set, while 0x2000000000 is bit 37 and needs the full 64-bit width.
static_assert(row(OPT_m32).var_kind == OPT_VAR_BIT_CLEAR &&
              row(OPT_m32).var_value == 1 &&
              row(OPT_mvsx_timode).var_kind == OPT_VAR_BIT_SET &&
              row(OPT_mvsx_timode).var_value == 0x2000000000LL &&
              row(OPT_m32).var_offset == row(OPT_mvsx_timode).var_offset);
// Both rows put their uses into the same deferred field. Code that walks the table and frees such
// fields meets this one more than once, so it must clear the pointer after the first time.
static_assert(row(OPT_fdump_).var_kind == OPT_VAR_DEFER &&
              row(OPT_fdump_).var_offset ==
                  row(OPT_ftree_vectorizer_verbose_).var_offset);
// -mcpu= and -mtune= read one list of processors, so an entry added to it is known to both.
static_assert(row(OPT_mcpu_).var_kind == OPT_VAR_ENUM &&
              row(OPT_mcpu_).enum_index == 9 &&
              row(OPT_mtune_).enum_index == 9 &&
              row(OPT_fvisibility_).enum_index == 14);
// An enumerated row may have no field: its value is of use to a handler only, and an address must
// not be formed from its offset.
static_assert(row(OPT_fdiagnostics_show_location_).var_kind == OPT_VAR_ENUM &&
              row(OPT_fdiagnostics_show_location_).var_offset ==
                  OPT_NO_VARIABLE);

// Enumerations: "native" is a driver-only value of the processor list.
static_assert(same_text(opt_enum_values_9[42].text, "native") &&
              opt_enum_values_9[42].value == -1 &&
              opt_enum_values_9[42].flags == OPT_ENUM_DRIVER_ONLY);
// A null text ends the list, which puts the 56 entries at 0 to 55. Loops over the values stop on
// it, so an added entry must go before it.
static_assert(opt_enum_values_9[56].text == nullptr);

// The initial values of the record.
static_assert(opt_values_template.isa_flags == 0x7002001);
// The initial -1 of x_mcpu_ equals the value listed for "native", so the number alone does not
// show that "native" was given.
static_assert(opt_values_template.x_fconstexpr_depth_ == 512 &&
              opt_values_template.x_mtls_size_ == 32 &&
              opt_values_template.x_mcpu_ == -1);

} // namespace opt_table_checks

#endif
