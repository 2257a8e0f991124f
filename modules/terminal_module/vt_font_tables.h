// The screen font's size tables: for each requested height 8 to 80 the cell height and width the face gives,
// the largest cell height whose width fits a cell width, and the ascending list of the cell heights on offer.
#pragma once

#include <array>
#include <string>
#include <vector>

class VT_FontTables {
public:
    static constexpr int kMinHeight = 8;
    static constexpr int kMaxHeight = 80;
    static constexpr int kMaxWidth = 127;

    // Measures the face at every height (weight 800 with bold, else 600 from height 28, else 500); the
    // measurements of a face are kept for the program's life.
    void Build(const std::string& face, bool bold);
    void Clear();
    // Built, and for this face and weight.
    bool BuiltFor(const std::string& face, bool bold) const
    {
        return built_ && face == builtFace_ && bold == builtBold_;
    }
    bool Empty() const { return heights_.empty(); }
    // Missing entries and indexes out of range read as 0.
    int CellHeightOf(int requested) const { return At(cellHeightOf_, requested); }
    int CharWidthOf(int requested) const { return At(charWidthOf_, requested); }
    int WidthLimit(int width) const { return At(widthLimit_, width); }
    const std::vector<int>& Heights() const { return heights_; }

    // The font weight for a height.
    static int Weight(int height, bool bold) { return bold ? 800 : height >= 28 ? 600 : 500; }

private:
    template <size_t N>
    static int At(const std::array<int, N>& table, int i)
    {
        return i >= 0 && i < int(N) ? table[size_t(i)] : 0;
    }

    std::array<int, kMaxHeight + 1> cellHeightOf_{};
    std::array<int, kMaxHeight + 1> charWidthOf_{};
    std::array<int, kMaxWidth + 1> widthLimit_{};
    std::vector<int> heights_;
    bool built_ = false;
    std::string builtFace_;
    bool builtBold_ = false;
};
