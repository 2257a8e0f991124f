// A memory image with readable and writable flags for the disassembler and tracer tests.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "modules/cpu11_module/VM1_trace.h"

// The disassembler and tracer read instructions through this object, and the tracer's output
// collects in disasm for a test to compare. Access flags and contents are separate: ImageWord and
// ImageByte return the stored bytes whatever the flags say, so a caller has to ask IsReadable
// first.
class TestMemory : public VM1_DisasmSource, public VM1_TraceOutput {
public:
    TestMemory()
    {
        // RAM everywhere below 0160000; the rest absent unless a test says otherwise.
        for (uint32_t a = 0; a < 0160000; ++a) {
            readable_[a] = true;
            writable_[a] = true;
        }
    }

    bool IsReadable(uint16_t a) const override { return readable_[a]; }
    bool IsWritable(uint16_t a) const override { return writable_[a]; }
    uint16_t ImageWord(uint16_t a) const override
    {
        // Bit 0 is dropped, so an odd address reads the word that contains it and a + 1 stays
        // inside the image.
        a &= 0177776;
        return static_cast<uint16_t>(image_[a] | (image_[a + 1] << 8));
    }
    uint8_t ImageByte(uint16_t a) const override { return image_[a]; }
    const char* Translate(const char* key) const override
    {
        const auto t = translations_.find(key);
        // A key without a translation comes back as the caller's own pointer. Otherwise the
        // pointer leads into the map's string and lasts until that entry is changed.
        return t == translations_.end() ? key : t->second.c_str();
    }
    void WriteDisAsm(const char* text) override { disasm += text; }
    std::string TakePendingTrace() override
    {
        std::string text;
        // The swap leaves pending empty, so a text is handed over once.
        text.swap(pending);
        return text;
    }

    void SetWord(uint16_t a, uint16_t w)
    {
        // The low byte goes first: 005200 at 01000 is stored as 0200, then 012 at 01001.
        image_[a & 0177776] = static_cast<uint8_t>(w);
        image_[(a & 0177776) + 1] = static_cast<uint8_t>(w >> 8);
    }
    void SetWords(uint16_t a, std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words) {
            SetWord(a, w);
            // The cast wraps the address, so the word after 0177776 goes to 0.
            a = static_cast<uint16_t>(a + 2);
        }
    }
    void SetByte(uint16_t a, uint8_t b) { image_[a] = b; }
    void SetAccess(uint16_t a, bool readable, bool writable)
    {
        readable_[a] = readable;
        writable_[a] = writable;
    }
    void SetTranslation(const std::string& key, const std::string& text) { translations_[key] = text; }

    std::string disasm;   // what the tracer wrote to "DisAsm"
    std::string pending;  // the processor's pending trace text

private:
    std::vector<uint8_t> image_ = std::vector<uint8_t>(0x10002, 0);
    std::bitset<0x10000> readable_;
    std::bitset<0x10000> writable_;
    std::map<std::string, std::string> translations_;
};
