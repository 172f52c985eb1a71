// The renderer and ANSI writer: what to send so that the terminal shows the
// next frame, given what was sent before.
//
// Contract:
// - Only cells that differ from the last frame are written; a frame equal to
//   the last gives no bytes at all.
// - A cursor move is emitted only where the next changed cell is not where
//   the cursor stands, and it is the shortest that gets there (CR, a column
//   move within a row, a relative or an absolute move). A short run of
//   unchanged cells in the current rendition is rewritten instead when that
//   costs fewer bytes than the move.
// - Only the SGR parameters that change are sent (or a reset, if shorter).
// - After the terminal's content became unknown (invalidate: entering the
//   alternate screen, a resize, a resume) the next frame clears and redraws.
// - The 80 x 25 screen sits at the top-left of an 80 x 25 terminal and is
//   centred on a larger one. A terminal of 24 rows shows rows 1 to 24: the
//   title row is all that lives on row 0. A smaller terminal gets a short
//   notice instead, which says how to leave, until a frame is rendered for a
//   size that fits.
// - Writing the last column of the terminal leaves its cursor in the
//   terminal's pending-wrap state, so the position is taken as unknown.
// - Glyphs of the terminal's line-drawing set (glyph_set.h) are written
//   inside it, and the set is left before any other glyph; every full
//   redraw, and every text this writer returns, ends outside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"
#include "platform/screen/tty/glyph_set.h"
#include "platform/screen/tty/rendition.h"

namespace plat {

struct TermSize {
    int rows = Screen::kRows;
    int cols = Screen::kCols;
    bool operator==(const TermSize&) const = default;
    bool fits() const { return rows >= Screen::kRows - 1 && cols >= Screen::kCols; }
    // The first row of the screen model that the terminal shows.
    int firstRow() const { return rows < Screen::kRows ? 1 : 0; }
};

// The Linux console has its own cursor-shape sequence; others take DECSCUSR.
enum class CursorCodes { Xterm, LinuxConsole };

class FrameWriter {
  public:
    FrameWriter(ColourMode mode, GlyphSet glyphs, CursorCodes cursor = CursorCodes::Xterm);

    std::string render(const Screen& next, TermSize size);
    void invalidate();

    // Puts the user's cursor back: default shape, visible, default
    // rendition, the terminal's own character set.
    std::string resetCodes() const;
    // Console text (CP437, CR and LF kept, the bell left out) as glyphs,
    // outside the diffing: the start-up lines.
    std::string consoleText(std::string_view cp437) const;
    // The screen's rows as coloured text from the top-left of the normal
    // screen, clipped to `size`, the cursor left at the start of row 24.
    std::string screenAsText(const Screen& screen, TermSize size) const;

    // The terminal is too small and shows the notice, not the screen.
    bool showingNotice() const { return noticeShown_; }
    ColourMode colourMode() const { return mode_; }
    const GlyphSet& glyphs() const { return glyphs_; }

  private:
    void moveTo(std::string& out, int row, int col, const Screen& next, int offRow, int offCol);
    std::string cursorCodes(CursorShape shape) const;
    std::string notice(TermSize size);
    // Appends the glyph of `ch`, entering or leaving the line-drawing set.
    void glyph(std::string& out, unsigned char ch, bool& linesOn) const;

    ColourMode mode_;
    GlyphSet glyphs_;
    CursorCodes cursor_;

    std::optional<Screen> last_;
    TermSize lastSize_;
    bool noticeShown_ = false;
    Rendition sgr_;
    int curRow_ = -1;  // terminal position, -1 when unknown
    int curCol_ = -1;
    std::optional<CursorShape> shapeSent_;
    bool linesOn_ = false;  // inside the line-drawing set
};

}  // namespace plat
