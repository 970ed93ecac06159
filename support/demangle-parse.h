// The demangler's parser: recursive descent over the mangling grammar of the
// Itanium C++ ABI, building dmg_node trees in a fixed array.
#ifndef ZOR_SUPPORT_DEMANGLE_PARSE_H
#define ZOR_SUPPORT_DEMANGLE_PARSE_H

#include <cstddef>

#include "support/demangle-options.h"

// Node kinds, numbered 0 to 75.
enum dmg_kind : int {
  DMG_NAME,           // text
  DMG_QUAL_NAME,      // scope, member
  DMG_LOCAL_NAME,     // function, entity
  DMG_TYPED_NAME,     // name, type
  DMG_TEMPLATE,       // name, template argument list
  DMG_TEMPLATE_PARAM, // index
  DMG_FUNCTION_PARAM, // index
  DMG_CTOR,           // kind, name
  DMG_DTOR,           // kind, name
  DMG_VTABLE,
  DMG_VTT,
  DMG_CONSTRUCTION_VTABLE, // base-subobject type, complete type
  DMG_TYPEINFO,
  DMG_TYPEINFO_NAME,
  DMG_TYPEINFO_FN,
  DMG_THUNK,
  DMG_VIRTUAL_THUNK,
  DMG_COVARIANT_THUNK,
  DMG_JAVA_CLASS,
  DMG_GUARD,
  DMG_TLS_INIT,
  DMG_TLS_WRAPPER,
  DMG_REFTEMP, // name, number
  DMG_HIDDEN_ALIAS,
  DMG_SUB_STD, // text
  DMG_RESTRICT,
  DMG_VOLATILE,
  DMG_CONST,
  DMG_RESTRICT_THIS,
  DMG_VOLATILE_THIS,
  DMG_CONST_THIS,
  DMG_REFERENCE_THIS,
  DMG_RVALUE_REFERENCE_THIS,
  DMG_VENDOR_TYPE_QUAL, // type, qualifier name
  DMG_POINTER,
  DMG_REFERENCE,
  DMG_RVALUE_REFERENCE,
  DMG_COMPLEX,
  DMG_IMAGINARY,
  DMG_BUILTIN_TYPE, // builtin-table row
  DMG_VENDOR_TYPE,
  DMG_FUNCTION_TYPE,     // return type or none, parameter list
  DMG_ARRAY_TYPE,        // dimension or none, element type
  DMG_PTRMEM_TYPE,       // class type, member type
  DMG_FIXED_TYPE,        // length type, accum and saturating flags
  DMG_VECTOR_TYPE,       // dimension, element type
  DMG_ARGLIST,           // item, next element
  DMG_TEMPLATE_ARGLIST,  // item, next element
  DMG_INITIALIZER_LIST,  // type or none, arguments
  DMG_OPERATOR,          // operator-table row
  DMG_EXTENDED_OPERATOR, // operand count, name
  DMG_CAST,              // type
  DMG_NULLARY,           // operator
  DMG_UNARY,             // operator, operand
  DMG_BINARY,            // operator, binary arguments
  DMG_BINARY_ARGS,       // left, right
  DMG_TRINARY,           // operator, first argument node
  DMG_TRINARY_ARG1,      // first, second argument node
  DMG_TRINARY_ARG2,      // second, third
  DMG_LITERAL,           // type, value
  DMG_LITERAL_NEG,       // type, value
  DMG_JAVA_RESOURCE,
  DMG_COMPOUND_NAME, // left, right
  DMG_CHARACTER,     // character
  DMG_NUMBER,        // number
  DMG_DECLTYPE,
  DMG_GLOBAL_CONSTRUCTORS,
  DMG_GLOBAL_DESTRUCTORS,
  DMG_LAMBDA,       // parameter list, number
  DMG_DEFAULT_ARG,  // name, number
  DMG_UNNAMED_TYPE, // number
  DMG_TRANSACTION_CLONE,
  DMG_NONTRANSACTION_CLONE,
  DMG_PACK_EXPANSION,
  DMG_TAGGED_NAME, // name, tag
  DMG_CLONE,       // encoding, suffix
};
constexpr int DMG_LAST_KIND = DMG_CLONE;

// Print kinds of builtin types, used for literals.
enum dmg_print_kind : int {
  DMG_PRINT_DEFAULT,
  DMG_PRINT_INT,
  DMG_PRINT_UNSIGNED,
  DMG_PRINT_LONG,
  DMG_PRINT_UNSIGNED_LONG,
  DMG_PRINT_LONG_LONG,
  DMG_PRINT_UNSIGNED_LONG_LONG,
  DMG_PRINT_BOOL,
  DMG_PRINT_FLOAT,
  DMG_PRINT_VOID,
};

struct dmg_builtin_type {
  const char *name;
  int length;
  const char *java_name;
  int java_length;
  dmg_print_kind print;
};
// 26 rows for a to z (null names where there is no type), then Df, Dd, De,
// Dh, Ds, Di, Dn.
constexpr int DMG_BUILTIN_COUNT = 33;
extern const dmg_builtin_type dmg_builtin_types[DMG_BUILTIN_COUNT];

struct dmg_operator {
  const char *code;
  const char *name;
  int length;
  int arity;
};
// Sorted by code, ended by a row with a null code.
extern const dmg_operator dmg_operators[];

struct dmg_standard_sub {
  char code;
  const char *short_text;
  const char *full_text;
  const char *last_name; // null when none
};
extern const dmg_standard_sub dmg_standard_subs[7];

struct dmg_node {
  dmg_kind kind;
  union {
    struct {
      dmg_node *left;
      dmg_node *right;
    } pair;
    struct {
      const char *text;
      int length;
    } name;
    long number; // template and function parameters, numbers
    struct {
      int kind; // 1 to 4
      dmg_node *name;
    } structor;
    struct {
      int args;
      dmg_node *name;
    } ext_op;
    const dmg_builtin_type *builtin;
    const dmg_operator *op;
    struct {
      dmg_node *length;
      short accum;
      short sat;
    } fixed;
    struct {
      dmg_node *sub; // lambda parameters, default argument's name
      long number;
    } numbered;
    char character;
  } u;
};

struct dmg_parse_info {
  const char *text;
  const char *end;
  dmg_options options;
  const char *cursor;
  dmg_node *nodes;
  int next_node;
  int node_capacity;
  dmg_node **subs;
  int next_sub;
  int sub_capacity;
  dmg_node *last_name;
  int subs_used;
  int depth; // current recursion depth of the parser
};

// Sets up a parse of the length bytes at mangled: cursor at the start, room
// for 2 x length nodes and length substitutions (none when that does not
// fit an int), no arrays yet, counters 0.
void dmg_init_parse_info(const char *mangled, dmg_options options,
                         std::size_t length, dmg_parse_info *info);

// Deepest recursion of the parser and of the printer; deeper input fails.
constexpr int DMG_MAX_DEPTH = 512;

dmg_node *dmg_make_node(dmg_parse_info *di, int kind, dmg_node *left,
                        dmg_node *right);
dmg_node *dmg_make_name(dmg_parse_info *di, const char *text, int length);

dmg_node *dmg_parse_mangled_name(dmg_parse_info *di, int top_level);
dmg_node *dmg_parse_encoding(dmg_parse_info *di, int top_level);
dmg_node *dmg_parse_name(dmg_parse_info *di);
dmg_node *dmg_parse_type(dmg_parse_info *di);
dmg_node *dmg_parse_operator_name(dmg_parse_info *di);
dmg_node *dmg_parse_source_name(dmg_parse_info *di);
dmg_node *dmg_parse_template_args(dmg_parse_info *di);
dmg_node *dmg_parse_template_param(dmg_parse_info *di);
dmg_node *dmg_parse_expression(dmg_parse_info *di);
dmg_node *dmg_parse_literal(dmg_parse_info *di);
dmg_node *dmg_parse_substitution(dmg_parse_info *di, int prefix);
// Parses CV-qualifiers into a chain whose innermost operand slot is
// returned (the caller fills it), or null on failure.
dmg_node **dmg_parse_qualifiers(dmg_parse_info *di, dmg_node **slot,
                                int member_fn);
dmg_node *dmg_parse_ref_qualifier(dmg_parse_info *di);
// An optional 'n' and decimal digits (none gives 0); false on overflow.
bool dmg_parse_number(dmg_parse_info *di, long *value);

// Kinds whose operands are not a pair of child nodes; only dedicated
// routines make them, never dmg_make_node.
bool dmg_is_leaf_kind(int kind);
bool dmg_is_this_qualifier(const dmg_node *node);

#endif
