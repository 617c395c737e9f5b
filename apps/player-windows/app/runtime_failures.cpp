// How the C++ runtime's own failures end up in this program, kept small.
//
// These definitions take the place of the runtime library's: being objects
// of the executable itself, they are found before the library is searched,
// so the library's versions, and all they drag in, stay out of the file.
//
// - Terminate (an exception escapes, a noexcept function throws): the process
//   ends at once with exit code 3, as after abort, showing nothing. The
//   runtime's default handler prints the exception's demangled type to
//   standard error first; a program without a console has nowhere to print
//   it, and that handler brings in the whole demangler and, through it, the
//   float formatting of the printf family.
// - The standard library's own errors (out of memory, a length or index out
//   of range, an empty std::function called, a lock that fails): thrown as
//   one plain type instead of the std::exception family. Nothing here
//   catches them by type: the handlers, around each COM callback and each
//   queued task, catch everything; so behaviour is the same while the
//   exception classes and the old string implementation behind their
//   messages stay out.
#include <cstdlib>

namespace {

// What the standard library throws in this program; `what` names the failure.
struct StandardLibraryFailure {
  const char* what;
};

[[noreturn]] void fail(const char* what) { throw StandardLibraryFailure{what}; }

}  // namespace

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::_Exit(3); }

}  // namespace __gnu_cxx

namespace std {

[[noreturn]] void __throw_bad_exception() { fail("bad exception"); }
[[noreturn]] void __throw_bad_alloc() { fail("out of memory"); }
[[noreturn]] void __throw_bad_array_new_length() { fail("bad array length"); }
[[noreturn]] void __throw_bad_cast() { fail("bad cast"); }
[[noreturn]] void __throw_bad_typeid() { fail("bad typeid"); }
[[noreturn]] void __throw_logic_error(const char* what) { fail(what); }
[[noreturn]] void __throw_domain_error(const char* what) { fail(what); }
[[noreturn]] void __throw_invalid_argument(const char* what) { fail(what); }
[[noreturn]] void __throw_length_error(const char* what) { fail(what); }
[[noreturn]] void __throw_out_of_range(const char* what) { fail(what); }
[[noreturn]] void __throw_out_of_range_fmt(const char* what, ...) { fail(what); }
[[noreturn]] void __throw_runtime_error(const char* what) { fail(what); }
[[noreturn]] void __throw_range_error(const char* what) { fail(what); }
[[noreturn]] void __throw_overflow_error(const char* what) { fail(what); }
[[noreturn]] void __throw_underflow_error(const char* what) { fail(what); }
[[noreturn]] void __throw_system_error(int) { fail("system error"); }
[[noreturn]] void __throw_bad_function_call() { fail("empty function called"); }

}  // namespace std
