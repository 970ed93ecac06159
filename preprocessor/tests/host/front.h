// The preprocessor front of the tests: a command-line program in the manner
// of a stand-alone C preprocessor, built on the preprocessor library.  It
// writes the macro-expanded text of one file (with line markers unless -P),
// or its make dependencies (-M, -MM), and exits with status 1 after an
// error.  The program prep-front, the whole-preprocessor fuzz target and the
// throughput benchmark all run it through prep_front_main.
//
//   prep-front [-E] [-P] [-C] [-I DIR] [-iquote DIR] [-isystem DIR]
//              [-D NAME[=VALUE]] [-U NAME] [-A [-]PRED[=ANSWER]]
//              [-include FILE] [-std=STD]
//              [-x c|c++|assembler-with-cpp] [-fpreprocessed]
//              [-M|-MM] [-MG] [-MP] [-MT TARGET] [-MQ TARGET] [-MF FILE]
//              [-o FILE] [-w] [-Wall] [-pedantic] [-pedantic-errors]
//              [-trigraphs] [-undef] [-nostdinc] [-traditional-cpp]
//              INPUT [OUTPUT]
//
// INPUT "-" is standard input.  Diagnostics go to the error stream as
// "FILE:LINE:COLUMN: LEVEL: message"; as in a compiler, warnings placed in
// a system header (one found through -isystem) are not shown, #warning
// aside.
#ifndef ZOR_PREPROCESSOR_TESTS_HOST_FRONT_H
#define ZOR_PREPROCESSOR_TESTS_HOST_FRONT_H

#include <cstdio>

// Runs the front over ARGV[1..ARGC) (ARGV[0] names the program in
// messages); the preprocessed text goes to OUT unless -o or an OUTPUT
// operand names a file, diagnostics to ERR.  The exit status: 0, or 1 after
// an error.
int prep_front_main(int argc, const char *const *argv, std::FILE *out,
                    std::FILE *err);

// prep_front_main that stops reading after TOKEN_LIMIT tokens when it is
// not 0 (the fuzz target bounds inputs whose expansion grows without end
// this way).
int prep_front_run(int argc, const char *const *argv, std::FILE *out,
                   std::FILE *err, unsigned long token_limit);

#endif
