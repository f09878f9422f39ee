// The module the host loads keeps no mutable static state and takes no locks:
// the host may render frames on many threads at once. Read from the built
// file itself, so a writable static in the converter, or a lazily built
// static anywhere, shows up here.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Symbol {
  std::string section;
  std::string name;
};

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    output.append(chunk.data(), got);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// objdump prints "address flags section<TAB>size [.hidden] name" per symbol;
// the dynamic table puts the symbol's version before its (mangled) name.
std::vector<Symbol> ReadSymbols(bool dynamic) {
  std::vector<Symbol> symbols;
  std::istringstream lines(Run(std::string(VL_OBJDUMP) + (dynamic ? " -T '" : " -t -C '") +
                               VL_MODULE_PATH "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      continue;
    }
    const std::string head = line.substr(0, tab);
    std::string name = line.substr(tab + 1);
    if (dynamic) {
      name.erase(0, name.find_last_of(' ') + 1);
    } else {
      std::istringstream tail(name);
      std::string size;
      tail >> size >> std::ws;
      std::getline(tail, name);
      if (name.rfind(".hidden ", 0) == 0) {
        name.erase(0, 8);
      }
    }
    symbols.push_back({head.substr(head.find_last_of(' ') + 1), name});
  }
  return symbols;
}

// Written at run time: everything but the data made read-only after relocation.
bool IsWritableSection(const std::string& section) {
  const bool data = section.rfind(".data", 0) == 0 && section.rfind(".data.rel.ro", 0) != 0;
  return data || section.rfind(".bss", 0) == 0 || section == ".tdata" || section == ".tbss";
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

TEST(ModuleStaticStateTest, ConverterHasNoWritableStaticData) {
  const std::vector<Symbol> symbols = ReadSymbols(false);
  bool sawConverter = false;
  std::vector<std::string> writable;
  for (const Symbol& s : symbols) {
    sawConverter = sawConverter || (s.name == "ConvertImage" && s.section == ".text");
    if (IsWritableSection(s.section) && Contains(s.name, "vl::converter")) {
      writable.push_back(s.section + " " + s.name);
    }
  }
  // Without a symbol table nothing below would be seen.
  ASSERT_TRUE(sawConverter) << "no ConvertImage among the module's symbols";
  EXPECT_TRUE(writable.empty()) << ::testing::PrintToString(writable);
}

TEST(ModuleStaticStateTest, ModuleTakesNoLocks) {
  const std::vector<Symbol> symbols = ReadSymbols(true);
  bool sawEntry = false;
  std::vector<std::string> locks;
  for (const Symbol& s : symbols) {
    sawEntry = sawEntry || s.name == "EffectMain";
    // __cxa_guard_acquire stands for a static built on first use.
    if (s.section == "*UND*" &&
        (Contains(s.name, "pthread_mutex_") || Contains(s.name, "pthread_rwlock_") ||
         Contains(s.name, "pthread_spin_") || Contains(s.name, "__cxa_guard_"))) {
      locks.push_back(s.name);
    }
  }
  ASSERT_TRUE(sawEntry) << "no EffectMain among the module's dynamic symbols";
  EXPECT_TRUE(locks.empty()) << ::testing::PrintToString(locks);
}

}  // namespace
