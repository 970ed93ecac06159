// Printing rules of the demangler, checked through dmg_demangle.
#include <gtest/gtest.h>

#include <string>

#include "support/demangle.h"
#include "support/tests/demangle-test-util.h"

namespace {

// The visible difference from kParams is in the standard abbreviations. With kParams, "_Z1fSs"
// prints as f(std::string); with this value the same name prints the full std::basic_string<...>
// with its traits and allocator. A few rows use it so that the long spelling is covered as well.
constexpr int kLive = 0x400b; // what the backtrace printer passes
// Prints the parameters and the qualifiers that follow them: "_ZNK1A1fEi" gives "A::f(int) const",
// while options 0 give just "A::f". Leaving out parameters affects the outermost name only. In
// "_ZZNK1A1fEvENK1B1gEv" with options 0 the enclosing function keeps its signature, which gives
// "A::f() const::B::g", because there it is part of the scope.
constexpr int kParams = DMG_WITH_PARAMS | DMG_QUALIFIERS;

using print_case = demangle_case;

// One parameterised fixture serves all the tables below. Each row holds a mangled name, the
// options and the expected text, and becomes a test of its own, so a new rule needs a new row and
// no new code. gtest requires the first argument of each INSTANTIATE_TEST_SUITE_P to be unique for
// this fixture, and the generated test names to be unique within a table. The text "<fail>" marks
// a name that has to be refused.
class PrintRule : public DemangleTable {};

// The rows are easiest to read from the inside out. In "_Z1fPA3_i" the i is int, A3_ makes an
// array of three and P a pointer to it, so the star needs parentheses before the bound: "int (*)
// [3]". Qualifiers come after what they qualify, so PKc is "char const*". T_ is the first template
// argument and T0_ the second, which is why "_Z1fIiEvT0_", with one argument, fails. References
// collapse as in C++: T_ = int& with && gives int&. Printed ordinals count from 1, so Ut_ is #1
// and Ut0_ is #2.
TEST_P(PrintRule, Prints) { check(); }

// Qualifiers, pointers, references and where they go.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, PrintRule,
    testing::Values(print_case{"_ZNK1A1fEi", kParams, "A::f(int) const"},
                    print_case{"_ZN1A1fEv", kParams, "A::f()"},
                    print_case{"_ZNVK1A1fEv", kParams, "A::f() const volatile"},
                    print_case{"_ZNKR1A1fEv", kParams, "A::f() const &"},
                    print_case{"_ZNO1A1fEv", kParams, "A::f() &&"},
                    print_case{"_Z1fPKc", kParams, "f(char const*)"},
                    print_case{"_Z1fRKPVi", kParams, "f(int volatile* const&)"},
                    print_case{"_Z1fOi", kParams, "f(int&&)"},
                    print_case{"_Z1fPFviE", kParams, "f(void (*)(int))"},
                    print_case{"_Z1fRFviE", kParams, "f(void (&)(int))"},
                    print_case{"_Z1fPPFPivE", kParams, "f(int* (**)())"},
                    print_case{"_Z1fM1AFviE", kParams, "f(void (A::*)(int))"},
                    print_case{"_Z1fM1AKFvvE", kParams,
                               "f(void (A::*)() const)"},
                    print_case{"_Z1fM1Ai", kParams, "f(int A::*)"},
                    print_case{"_Z1fM1AKi", kParams, "f(int const A::*)"},
                    print_case{"_Z1fPA3_i", kParams, "f(int (*) [3])"},
                    print_case{"_Z1fA2_A3_i", kParams, "f(int [2][3])"},
                    print_case{"_Z1fRA_i", kParams, "f(int (&) [])"},
                    print_case{"_Z1fRKA3_i", kParams, "f(int const (&) [3])"},
                    print_case{"_Z1fPKA3_i", kParams, "f(int const (*) [3])"},
                    print_case{"_Z1fCd", kParams, "f(double complex)"},
                    print_case{"_Z1fGf", kParams, "f(float imaginary)"},
                    print_case{"_Z1fU3fooi", kParams, "f(int foo)"},
                    print_case{"_Z1fDv4_f", kParams, "f(float __vector(4))"},
                    print_case{"_Z1fKFvvE", kParams, "f(void () const)"},
                    print_case{"_Z1fPFvvRE", kParams, "f(void (*)() &)"}),
    demangle_case_name());

// Templates, template parameters, packs and reference collapsing.
INSTANTIATE_TEST_SUITE_P(
    Templates, PrintRule,
    testing::Values(
        print_case{"_Z1fIiEvT_", kParams, "void f<int>(int)"},
        print_case{"_Z1fISt6vectorIiSaIiEEEvv", kLive,
                   "void f<std::vector<int, std::allocator<int> > >()"},
        print_case{"_ZlsI1AEvT_", kParams, "void operator<< <A>(A)"},
        print_case{"_Z1fIJidEEvDpT_", kParams,
                   "void f<int, double>(int, double)"},
        print_case{"_Z1fIJEEvDpT_", kParams, "void f<>()"},
        print_case{"_Z1fIiJEEvT_DpT0_", kParams, "void f<int>(int)"},
        print_case{"_Z1fIJidEEvDpPT_", kParams,
                   "void f<int, double>(int*, double*)"},
        print_case{"_Z1fIRiEvOT_", kParams, "void f<int&>(int&)"},
        print_case{"_Z1fIOiEvRT_", kParams, "void f<int&&>(int&)"},
        print_case{"_Z1fIOiEvOT_", kParams, "void f<int&&>(int&&)"},
        print_case{"_Z1fIiEvT0_", kParams, "<fail>"},
        print_case{"_Z1fT_", kParams, "<fail>"},
        print_case{"_ZN1AcvT_IiEEv", kParams, "A::operator int<int>()"},
        print_case{"_ZN1AIiE1fIcEEvT_S0_", kParams,
                   "void A<int>::f<char>(char, A<int>)"}),
    demangle_case_name());

// Literals and expressions.
INSTANTIATE_TEST_SUITE_P(
    Expressions, PrintRule,
    testing::Values(
        print_case{"_Z1fILi3EEvv", kParams, "void f<3>()"},
        print_case{"_Z1fILin3EEvv", kParams, "void f<-3>()"},
        print_case{"_Z1fILj3EEvv", kParams, "void f<3u>()"},
        print_case{"_Z1fILl3EEvv", kParams, "void f<3l>()"},
        print_case{"_Z1fILm3EEvv", kParams, "void f<3ul>()"},
        print_case{"_Z1fILx3EEvv", kParams, "void f<3ll>()"},
        print_case{"_Z1fILy3EEvv", kParams, "void f<3ull>()"},
        print_case{"_Z1fILb1EEvv", kParams, "void f<true>()"},
        print_case{"_Z1fILb0EEvv", kParams, "void f<false>()"},
        print_case{"_Z1fILc97EEvv", kParams, "void f<(char)97>()"},
        print_case{"_Z1fILd4000EEvv", kParams, "void f<(double)[4000]>()"},
        print_case{"_Z1fIL_Z1gvEEvv", kParams, "void f<g()>()"},
        print_case{"_Z1fIXplLi1ELi2EEEvv", kParams, "void f<(1)+(2)>()"},
        print_case{"_Z1fIXgtLi1ELi2EEEvv", kParams, "void f<((1)>(2))>()"},
        print_case{"_Z1fIXstiEEvv", kParams, "void f<sizeof (int)>()"},
        print_case{"_Z1fIiEvDTcl1gfp_EE", kParams,
                   "void f<int>(decltype (g({parm#1})))"},
        print_case{"_Z1fIiEvDTscT_fp_E", kParams,
                   "void f<int>(decltype (static_cast<int>({parm#1})))"},
        print_case{"_Z1fIiEvDTppfp_E", kParams,
                   "void f<int>(decltype ({parm#1}++))"},
        print_case{"_Z1fIiEvDTpp_fp_E", kParams,
                   "void f<int>(decltype (++{parm#1}))"},
        print_case{"_Z1fIiEvDTixfp_Li0EE", kParams,
                   "void f<int>(decltype ({parm#1}[0]))"},
        print_case{"_Z1fIiEvDTqufp_Li1ELi2EE", kParams,
                   "void f<int>(decltype ({parm#1}?(1) : (2)))"},
        print_case{"_Z1fIiEvDTnw_T_EE", kParams,
                   "void f<int>(decltype (new int))"},
        print_case{"_Z1fIiEvDTdtfp_1xE", kParams,
                   "void f<int>(decltype ({parm#1}.x))"},
        print_case{"_Z1fIiEvDTcvT_fp_E", kParams,
                   "void f<int>(decltype ((int){parm#1}))"},
        print_case{"_Z1fIiEvDTtlT_fp_EE", kParams,
                   "void f<int>(decltype (int{{parm#1}}))"},
        print_case{"_Z1fIiEvDTadsrT_1gE", kParams,
                   "void f<int>(decltype (&int::g))"},
        print_case{"_Z1fIiEvDTgsdlfp_E", kParams,
                   "void f<int>(decltype (::delete {parm#1}))"}),
    demangle_case_name());

// Names: local names, lambdas, unnamed types, tags, clones, operators.
INSTANTIATE_TEST_SUITE_P(
    Names, PrintRule,
    testing::Values(
        print_case{"_ZN12_GLOBAL__N_11fEv", kParams,
                   "(anonymous namespace)::f()"},
        print_case{"_ZZ1fvE1x", kParams, "f()::x"},
        print_case{"_ZZ1fvE1x_0", kParams, "f()::x"},
        print_case{"_ZZ1fvEs", kParams, "f()::string literal"},
        print_case{"_ZZ1fvEd_NKUlvE_clEv", kParams,
                   "f()::{default arg#1}::{lambda()#1}::operator()() const"},
        print_case{"_ZZ4mainENKUlvE_clEv", kParams,
                   "main::{lambda()#1}::operator()() const"},
        print_case{"_ZZ4mainENKUliE0_clEi", kParams,
                   "main::{lambda(int)#2}::operator()(int) const"},
        print_case{"_ZN1AUt_E", kParams, "A::{unnamed type#1}"},
        print_case{"_ZN1AUt0_E", kParams, "A::{unnamed type#2}"},
        print_case{"_ZZN1A1fEvENK1B1gEv", kParams, "A::f()::B::g() const"},
        print_case{"_ZN1AB5cxx11EPKc", kParams, "A[abi:cxx11](char const*)"},
        print_case{"_ZN1AB5cxx11C1Ev", kParams, "A[abi:cxx11]::A()"},
        print_case{"_Z3foov.isra.0", kParams, "foo() [clone .isra.0]"},
        print_case{"_Z3foov.7", kParams, "foo() [clone .7]"},
        print_case{"_ZN1AplERKS_", kParams, "A::operator+(A const&)"},
        print_case{"_ZN1AnwEm", kParams, "A::operator new(unsigned long)"},
        print_case{"_ZN1AdaEPv", kParams, "A::operator delete[](void*)"},
        print_case{"_ZN1AcvPcEv", kParams, "A::operator char*()"},
        print_case{"_ZN1Av23fooEv", kParams, "A::operator foo()"},
        print_case{"_Zli2_xPKc", kParams, "operator\"\" _x(char const*)"},
        print_case{"_ZN1AD0Ev", kParams, "A::~A()"},
        print_case{"_ZNSsC1Ev", kParams,
                   "std::basic_string<char, std::char_traits<char>, "
                   "std::allocator<char> >::basic_string()"},
        print_case{"_Z1fSs", kParams, "f(std::string)"},
        print_case{"_Z1fSs", kLive,
                   "f(std::basic_string<char, std::char_traits<char>, "
                   "std::allocator<char> >)"},
        print_case{"_Z1fSo", kParams, "f(std::ostream)"},
        print_case{"_Z1fDn", kParams, "f(decltype(nullptr))"},
        print_case{"_Z1fDfDdDeDhDsDi", kParams,
                   "f(decimal32, decimal64, decimal128, half, char16_t, "
                   "char32_t)"},
        print_case{
            "_Z1fagnoz", kParams,
            "f(signed char, __float128, __int128, unsigned __int128, ...)"},
        print_case{"_Z1fu3foo", kParams, "f(foo)"},
        print_case{"_Z1fDa", kParams, "f(auto)"},
        print_case{"_Z1fDFi15n", kParams, "f(_Fract)"},
        print_case{"_Z1fDF16s15s", kParams, "f(_Sat short _Accum)"}),
    demangle_case_name());

// Special names.
INSTANTIATE_TEST_SUITE_P(
    SpecialNames, PrintRule,
    testing::Values(
        print_case{"_ZTV1A", kParams, "vtable for A"},
        print_case{"_ZTT1A", kParams, "VTT for A"},
        print_case{"_ZTI1A", kParams, "typeinfo for A"},
        print_case{"_ZTS1A", kParams, "typeinfo name for A"},
        print_case{"_ZTF1A", kParams, "typeinfo fn for A"},
        print_case{"_ZTJ1A", kParams, "java Class for A"},
        print_case{"_ZTCN1A1BE0_1C", kParams,
                   "construction vtable for C-in-A::B"},
        print_case{"_ZThn8_N1A1fEv", kParams, "non-virtual thunk to A::f()"},
        print_case{"_ZTv0_n24_N1A1fEv", kParams, "virtual thunk to A::f()"},
        print_case{"_ZTch0_h8_N1A1fEv", kParams,
                   "covariant return thunk to A::f()"},
        print_case{"_ZTH1x", kParams, "TLS init function for x"},
        print_case{"_ZTW1x", kParams, "TLS wrapper function for x"},
        print_case{"_ZGVZ1fvE1x", kParams, "guard variable for f()::x"},
        print_case{"_ZGR1x", kParams, "reference temporary #0 for x"},
        print_case{"_ZGR1x2", kParams, "reference temporary #2 for x"},
        print_case{"_ZGA1fv", kParams, "hidden alias for f()"},
        print_case{"_ZGTt1fv", kParams, "transaction clone for f()"},
        print_case{"_ZGTn1fv", kParams, "non-transaction clone for f()"},
        print_case{"_ZGr10_a$Sb$_c$$", kParams, "java resource a/b.c$"},
        print_case{"_ZGr4_a$x", kParams, "<fail>"}),
    demangle_case_name());

// The options that change the text.
INSTANTIATE_TEST_SUITE_P(
    Options, PrintRule,
    testing::Values(
        print_case{"_Z1fIiEPFivEv", kParams, "int (*f<int>())()"},
        print_case{"_Z1fIiEiv", DMG_WITH_PARAMS | DMG_NO_RETURN, "f<int>()"},
        print_case{"_Z1fIiEiv", DMG_WITH_PARAMS | DMG_RETURN_AFTER,
                   "f<int>()int"},
        print_case{"_ZN4java4lang6Object4waitEx", 37,
                   "java.lang.Object.wait(long)"},
        print_case{"_Z1fPN4java4lang6StringEb", 37,
                   "f(java.lang.String, boolean)"},
        print_case{"_Z1f6JArrayIiE", 37, "f(int[])"},
        print_case{"_ZN3foo6__U41_Ev", 37, "foo.A()"},
        print_case{"_ZN3foo3bar$Ev", 37, "foo.bar()"},
        print_case{"_Z3foov", 0, "foo"}, print_case{"_ZNK1A1fEi", 0, "A::f"},
        print_case{"_ZZNK1A1fEvENK1B1gEv", 0, "A::f() const::B::g"}),
    demangle_case_name());

// Output reaches the sink in pieces of at most 255 characters, in order, and the sink has to join
// them. 600 characters make 255 + 255 + 90. A piece may end anywhere, even in the middle of an
// identifier as here, so a sink must not take a piece for a complete name.
TEST(PrintPieces, LongTextReachesTheSinkInPiecesOf255) {
  // A name of 600 characters: two full pieces and the rest.
  std::string id(600, 'a');
  // A source name is its decimal length followed by its characters, so this is "_Z600" and then
  // 600 times 'a'. With no parameter types behind it the name prints alone, without parentheses,
  // and equals id.
  std::string mangled = "_Z" + std::to_string(id.size()) + id;
  // Collects both the joined text and the size of each piece, because the text alone wouldn't show
  // where it was cut.
  struct pieces {
    std::string text;
    std::vector<std::size_t> sizes;
  } got;
  // The lambda captures nothing, so it converts to a plain function pointer. Its state therefore
  // travels through the opaque pointer, which must be the address of the same type that the cast
  // names.
  auto sink = [](const char *text, std::size_t length, void *opaque) {
    auto *p = static_cast<pieces *>(opaque);
    // Each piece carries a terminator just behind its length, so a sink may also treat it as a C
    // string. The terminator isn't counted in the length.
    EXPECT_EQ(text[length], '\0');
    // Copies the characters during the call, so the test doesn't depend on the piece staying valid
    // after the sink returns.
    p->text.append(text, length);
    p->sizes.push_back(length);
  };
  // The result 1 means success. It is asserted first, since pieces received before a failure would
  // say nothing about the finished text.
  ASSERT_EQ(dmg_demangle_core(mangled.c_str(), kParams, sink, &got), 1);
  EXPECT_EQ(got.text, id);
  EXPECT_EQ(got.sizes, (std::vector<std::size_t>{255, 255, 90}));
  // The route that returns one string must give the same text as the joined pieces.
  EXPECT_EQ(demangled(mangled.c_str(), kParams), id);
}

// The boundary case: 255 characters fill one piece exactly, and the closing call then has nothing
// left to deliver but is still made. A sink has to accept length 0 and must not take it for an
// error.
TEST(PrintPieces, ExactMultipleEndsWithAnEmptyPiece) {
  std::string id(255, 'b');
  // The number in the prefix has to equal the length of id, so change both together.
  std::string mangled = "_Z255" + id;
  std::vector<std::size_t> sizes;
  auto sink = [](const char *, std::size_t length, void *opaque) {
    static_cast<std::vector<std::size_t> *>(opaque)->push_back(length);
  };
  ASSERT_EQ(dmg_demangle_core(mangled.c_str(), kParams, sink, &sizes), 1);
  // With 600 characters the last piece held the remaining 90; here the remainder is 0, and it
  // still counts as a piece of its own.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{255, 0}));
}

} // namespace
