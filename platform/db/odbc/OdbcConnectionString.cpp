// Connection strings and procedure names: the two places where application text becomes part of what
// the driver parses. Values are always brace-quoted and names are validated, so no property value or
// procedure text can add a keyword or a statement of its own.
#include <algorithm>
#include <cctype>

#include "platform/db/odbc/OdbcDriver.h"

namespace quor::db {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsLocalHostName(std::string_view host) {
  const std::string h = Lower(Trim(host));
  return h.empty() || h == "(local)" || h == "." || h == "localhost";
}

bool IsYes(const std::optional<std::string>& v) {
  if (!v) return false;
  const std::string s = Lower(Trim(*v));
  return !s.empty() && s != "false" && s != "no" && s != "0";
}

}  // namespace

std::string QuoteOdbcValue(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::vector<OdbcAttribute> ParseOdbcConnectionString(std::string_view text) {
  std::vector<OdbcAttribute> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    const size_t semi = text.find(';', i);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      // A segment without "=": empty or stray text between separators.
      if (!Trim(text.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i)).empty()) {
        throw DbError("Invalid connection string: keyword without value");
      }
      if (semi == std::string_view::npos) break;
      i = semi + 1;
      continue;
    }
    std::string key(Trim(text.substr(i, eq - i)));
    if (key.empty() || key.find_first_of("{}") != std::string::npos) {
      throw DbError("Invalid connection string: bad keyword '" + key + "'");
    }
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && text[j] == '{') {
      ++j;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value += text[j++];
      }
      if (!closed) throw DbError("Invalid connection string: unterminated brace in " + key);
      while (j < text.size() && text[j] == ' ') ++j;
      if (j < text.size() && text[j] != ';') {
        throw DbError("Invalid connection string: text after the braces of " + key);
      }
    } else {
      const size_t end = text.find(';', j);
      value = std::string(Trim(text.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      j = end == std::string_view::npos ? text.size() : end;
    }
    out.emplace_back(std::move(key), std::move(value));
    i = j < text.size() ? j + 1 : j;
  }
  return out;
}

std::optional<std::string> FindOdbcAttribute(const std::vector<OdbcAttribute>& attributes,
                                             std::string_view key) {
  const std::string k = Lower(key);
  for (const auto& [name, value] : attributes) {
    if (Lower(name) == k) return value;
  }
  return std::nullopt;
}

std::string BuildSqlServerConnectionString(const ConnectionProperties& props, std::string_view driverName) {
  std::string_view source = Trim(props.dataSource);
  std::string port;
  // "host,port" (also "host\instance,port"): the port is the part after the last comma.
  if (const size_t comma = source.rfind(','); comma != std::string_view::npos) {
    port = std::string(Trim(source.substr(comma + 1)));
    source = Trim(source.substr(0, comma));
    const bool digits = !port.empty() && port.size() <= 5 &&
                        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
      throw DbError("Invalid data source '" + props.dataSource + "': bad port");
    }
  }
  std::string_view host = source;
  std::string_view instance;
  if (const size_t slash = source.find('\\'); slash != std::string_view::npos) {
    host = Trim(source.substr(0, slash));
    instance = Trim(source.substr(slash + 1));
    if (instance.empty()) throw DbError("Invalid data source '" + props.dataSource + "': empty instance name");
  }
  std::string server = IsLocalHostName(host) ? "127.0.0.1" : std::string(host);
  if (!instance.empty()) {
    server += '\\';
    server += instance;
  }

  // Values from the properties are brace-quoted; the fixed settings are written plain because
  // FreeTDS reads ClientCharset literally.
  std::string out = "Driver=" + QuoteOdbcValue(driverName) + ";Server=" + QuoteOdbcValue(server);
  if (!port.empty()) out += ";Port=" + QuoteOdbcValue(port);
  if (!props.initialCatalog.empty()) out += ";Database=" + QuoteOdbcValue(props.initialCatalog);
  if (IsYes(props.integratedSecurity)) {
    out += ";Trusted_Connection=Yes";
  } else {
    if (props.userId) out += ";UID=" + QuoteOdbcValue(*props.userId);
    if (props.password) out += ";PWD=" + QuoteOdbcValue(*props.password);
  }
  // 7.4 is what "auto" tries first, and every SQL Server answers it with the version it speaks;
  // what "auto" adds is a second try in Sybase's 5.0, which no SQL Server speaks and whose login
  // FreeTDS waits for without its time limit, so a server that never answers held it forever.
  // Text travels as UTF-8 between us and FreeTDS.
  out += ";TDS_Version=7.4;ClientCharset=UTF-8";
  return out;
}

std::string CompleteConnectionString(std::string_view connectionString, const ConnectionProperties& props) {
  const std::vector<OdbcAttribute> attrs = ParseOdbcConnectionString(connectionString);
  // The given text stays as written: drivers differ in which values they accept in braces.
  std::string out(Trim(connectionString));
  while (!out.empty() && out.back() == ';') out.pop_back();
  if (IsYes(props.integratedSecurity)) return out;
  auto append = [&](const char* key, const std::string& value, bool alwaysQuote) {
    const bool plain = !alwaysQuote && !value.empty() && value.find_first_of(";{}=") == std::string::npos &&
                       value.front() != ' ' && value.back() != ' ';
    if (!out.empty()) out += ';';
    out += key;
    out += '=';
    out += plain ? value : QuoteOdbcValue(value);
  };
  // psqlODBC takes braces only around the password, so the user name is quoted only when it must be.
  if (props.userId && !FindOdbcAttribute(attrs, "UID")) append("UID", *props.userId, false);
  if (props.password && !FindOdbcAttribute(attrs, "PWD")) append("PWD", *props.password, true);
  return out;
}

// ---- Procedure names ----

namespace {

bool IsPlainIdentifierChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

[[noreturn]] void BadProcedureName(std::string_view text) {
  throw DbError("Invalid procedure name '" + std::string(text) + "'");
}

}  // namespace

ProcedureName ParseProcedureName(std::string_view text) {
  ProcedureName out;
  std::string_view rest = text;
  // The group suffix ";N".
  if (const size_t semi = rest.rfind(';'); semi != std::string_view::npos) {
    const std::string_view digits = rest.substr(semi + 1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
      BadProcedureName(text);
    }
    out.group = std::string(rest.substr(semi));
    rest = rest.substr(0, semi);
  }

  std::vector<std::string> values;
  size_t i = 0;
  while (true) {
    std::string value;
    std::string written;
    if (i < rest.size() && (rest[i] == '[' || rest[i] == '"')) {
      const char close = rest[i] == '[' ? ']' : '"';
      written += rest[i++];
      bool closed = false;
      while (i < rest.size()) {
        const char c = rest[i];
        if (c == '\0') BadProcedureName(text);
        if (c == close) {
          if (i + 1 < rest.size() && rest[i + 1] == close) {
            value += c;
            written += c;
            written += c;
            i += 2;
            continue;
          }
          written += c;
          ++i;
          closed = true;
          break;
        }
        value += c;
        written += c;
        ++i;
      }
      if (!closed || value.empty()) BadProcedureName(text);
    } else {
      while (i < rest.size() && IsPlainIdentifierChar(static_cast<unsigned char>(rest[i]))) {
        value += rest[i];
        written += rest[i];
        ++i;
      }
    }
    values.push_back(std::move(value));
    out.written.push_back(std::move(written));
    if (i == rest.size()) break;
    if (rest[i] != '.') BadProcedureName(text);
    ++i;
  }

  // "name", "owner.name", "db.owner.name" and "db..name" (owner left to the server).
  if (values.size() > 3 || values.back().empty()) BadProcedureName(text);
  if (values.size() == 2 && values[0].empty()) BadProcedureName(text);
  if (values.size() == 3 && values[0].empty()) BadProcedureName(text);
  out.name = values.back();
  if (values.size() >= 2) out.schema = values[values.size() - 2];
  if (values.size() == 3) out.catalog = values[0];
  return out;
}

}  // namespace quor::db
