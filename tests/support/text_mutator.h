// Mutations of a working text for the bounded fuzz tests: bytes changed to ones the parsers
// care about, ranges cut, lines doubled or moved, the text cut short. Seeded, so that a failure
// repeats.
#pragma once

#include <random>
#include <string>

class TextMutator {
public:
    explicit TextMutator(uint32_t seed) : random_(seed) {}

    // The text with one to four mutations.
    std::string Mutate(const std::string& text)
    {
        std::string out = text;
        const int count = 1 + static_cast<int>(Below(4));
        for (int i = 0; i < count && !out.empty(); ++i) {
            switch (Below(6)) {
                case 0: out[Below(out.size())] = Special(); break;
                case 1: out[Below(out.size())] = static_cast<char>(Below(256)); break;
                case 2: {
                    size_t at = Below(out.size());
                    out.erase(at, Below(64));
                    break;
                }
                case 3: {
                    std::string line = LineAt(out, Below(out.size()));
                    size_t at = out.rfind('\n', Below(out.size()));
                    out.insert(at == std::string::npos ? 0 : at + 1, line);
                    break;
                }
                case 4: out.insert(Below(out.size()), std::string(1 + Below(8), Special())); break;
                case 5: out.resize(Below(out.size())); break;
            }
        }
        return out;
    }

private:
    size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    char Special()
    {
        static const char kChars[] = "\r\n\t []=:;#\\/\"'&|<>{}-+0129afAF";
        return Below(8) == 0 ? '\0' : kChars[Below(sizeof kChars - 1)];
    }
    static std::string LineAt(const std::string& text, size_t at)
    {
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = text.find('\n', at);
        return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }

    std::mt19937 random_;
};
