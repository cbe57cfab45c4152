#pragma once
// One small logging hook for the layers without a GUI. The programs route it
// to the toolkit's log (wxLogError and friends); tests install a sink that
// records the messages. Without a sink, messages go to standard error.
#include <functional>
#include <string>

namespace ct {

enum class LogLevel { Error, Warning, Info };

using LogSink = std::function<void(LogLevel, const std::string&)>;

// Replaces the sink; an empty function restores the standard-error default.
void SetLogSink(LogSink sink);
void LogMessage(LogLevel level, const std::string& text);
inline void LogError(const std::string& text) { LogMessage(LogLevel::Error, text); }
inline void LogWarning(const std::string& text) { LogMessage(LogLevel::Warning, text); }

// "can't <verb> file '<path>' (<reason>)": the one wording for file failures.
std::string CantMessage(const char* verb, const std::string& path, const std::string& reason);
// "can't open file '<path>' (<reason from errno>)".
std::string CantOpenMessage(const std::string& path, int errorNumber);

}  // namespace ct
