// glslang 12 knows the column of every token it reports but writes only the line
// ("name:line: 'token' : reason"). The link wraps its message writer (see CMakeLists.txt)
// with this one, which writes the same message with the column after the line.
#include <glslang/MachineIndependent/ParseHelper.h>

#include <cstdarg>
#include <cstdio>

extern "C" void
__wrap__ZN7glslang17TParseContextBase13outputMessageERKNS_10TSourceLocEPKcS5_S5_NS_11TPrefixTypeEP13__va_list_tag(
    glslang::TParseContextBase* context, const glslang::TSourceLoc& loc, const char* reason, const char* token,
    const char* extraFormat, glslang::TPrefixType prefix, va_list args) {
  char extra[glslang::MaxTokenLength + 200];  // glslang's own bound for the formatted part
  std::vsnprintf(extra, sizeof extra, extraFormat, args);
  glslang::TInfoSinkBase& sink = context->infoSink.info;
  sink.prefix(prefix);
  if (loc.line > 0 && loc.column > 0) {
    sink << loc.getStringNameOrNum(false).c_str() << ":" << loc.line << ":" << loc.column << ": ";
  } else {
    sink.location(loc);
  }
  sink << "'" << token << "' : " << reason << " " << extra << "\n";
  if (prefix == glslang::EPrefixError) context->addError();
}
