// SPDX-License-Identifier: MIT
// The renderer and ANSI writer: what to send so that the terminal shows the
// next frame, given what was sent before.
//
// Contract:
// - Only cells that differ from the last frame are written; a frame equal to
//   the last, its cursor or focus where it was, gives no bytes at all (once
//   the margin and input modes, below, are set).
// - A cursor move is emitted only where the next changed cell is not where
//   the cursor stands, and it is the shortest that gets there (CR, a column
//   move within a row, a row move then a column move, CR then line feeds
//   or a row move and a move along, or an absolute move). A short run of
//   unchanged cells in the current rendition is rewritten instead when that
//   costs fewer bytes than the move.
// - Only the SGR parameters that change are sent (or a reset, if shorter).
//   Cells go row by row, except that a row's trailing cells in a rendition
//   neither the rest of the row nor the next row's first cell has (a
//   window's shadow beside its rows) may go in a pass of their own after
//   all the rows: the frame is rendered both ways and the shorter sent.
// - After the terminal's content became unknown (invalidate: entering the
//   alternate screen, a resize, a resume) the next frame clears and redraws.
// - The 80 x 25 screen sits at the top-left of an 80 x 25 terminal and is
//   centred on a larger one. A terminal of 24 rows shows rows 1 to 24: the
//   title row is all that lives on row 0. A smaller terminal gets a short
//   notice instead, which says how to leave, until a frame is rendered for a
//   size that fits.
// - A hidden cursor is left at the start of the highlighted item where the
//   screen names one (Screen::setFocus), for screen readers: a move of at
//   most eight bytes, none when it stands there already.
// - Writing the last column of the terminal leaves its cursor in the
//   terminal's pending-wrap state, where only a CR or an absolute move is
//   sure of where it lands: the column is taken as unknown, and the row as
//   well unless the terminal keeps the cursor on that row until the next
//   glyph (setWrapDeferred), when a CR goes to the start of the row.
// - Glyphs of the terminal's line-drawing set (glyph_set.h) are written
//   inside it, and the set is left before any other glyph; every full
//   redraw, and every text this writer returns, ends outside it.
// - Where rows of the next frame are rows of the last one moved up or down
//   (a list that scrolls) and the terminal has a scroll region (ScrollCaps),
//   the writer may have the terminal move them, inside left and right
//   margins where it has those, and then sends what is left. It does so
//   only when that costs fewer bytes than the cells alone; the region and
//   the margins are back to the whole screen at the end of the frame.
// - Where the terminal repeats a character or erases cells (RunCaps), a run
//   of like cells in one row (same glyph, same rendition) is sent as its
//   first glyph and a repeat, or a run of blanks as an erase, where that
//   costs fewer bytes than the cells of the run to write. The repeat
//   follows the glyph it repeats at once, and only a glyph of one byte is
//   repeated (terminals that take the repeat do not all take it after a
//   multi-byte character) unless RunCaps::repeatMultiByte says the terminal
//   repeats any; the erase is used only where the rendition is colours
//   alone, the cells the terminal blanks then being the frame's. Where
//   RunCaps::lines says the terminal shows the line-drawing set right in
//   UTF-8, a single box line may go in that set, one byte a cell and
//   repeated there, when that is shorter with the way in and out.
// - Where the terminal has margins, the mode they need is set in the first
//   frame (the first after invalidate, or after setScrollCaps gave them: a
//   frame equal to the last then carries that alone) and kept on; the
//   writer then never sends CSI s but to set margins. resetCodes leaves the
//   mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/tty/glyph_set.h"
#include "platform/screen/tty/rendition.h"
#include "platform/screen/tty/terminal_caps.h"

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
    FrameWriter(ColourMode mode, GlyphSet glyphs, CursorCodes cursor = CursorCodes::Xterm,
                ScrollCaps scroll = {}, RunCaps runs = {});

    std::string render(const Screen& next, TermSize size);
    void invalidate();

    // Puts the user's cursor back: default shape, visible, default
    // rendition, the terminal's own character set, the margin mode off.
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
    const ScrollCaps& scrollCaps() const { return scroll_; }
    void setScrollCaps(ScrollCaps scroll) { scroll_ = scroll; }
    const RunCaps& runCaps() const { return runs_; }
    void setRunCaps(RunCaps runs) { runs_ = runs; }
    // Writing the last column leaves the cursor on its row, in the pending
    // wrap (TerminalCaps::wrapDeferred).
    void setWrapDeferred(bool deferred) { wrapDeferred_ = deferred; }
    // The terminal's input modes the program uses: mouse reports (1000 with
    // their SGR form 1006) and bracketed paste (2004). Set in the first
    // frame, as the margin mode is, kept on, and left by resetCodes.
    void setInputModes(bool mouse, bool paste) {
        mouse_ = mouse;
        paste_ = paste;
        pen_.inputModes = false;
    }
    bool mouse() const { return mouse_; }
    bool paste() const { return paste_; }
    // The cell of the screen model at the terminal's (0-based) row and
    // column as the last frame placed it; nothing outside it, or while the
    // notice shows.
    std::optional<std::pair<int, int>> screenCell(int row, int col) const;

    // Rows top to bottom of the screen, in columns left to right, moved up
    // by `by` rows (down when negative).
    struct Shift {
        int top, bottom, left, right, by;
    };
    // The move the terminal was asked for in the last frame, if any.
    const std::optional<Shift>& lastShift() const { return lastShift_; }

  private:
    // What the terminal is in: rendition, cursor position (-1 when not
    // known), inside the line-drawing set or not, in the margin mode or not.
    struct Pen {
        Rendition sgr;
        int row = -1;
        int col = -1;
        bool linesOn = false;
        bool marginMode = false;
        bool inputModes = false;  // the mouse and paste modes are set
        // The column is not known for the last one was written, but the
        // row is, and a CR goes to its start.
        bool atLastColumn = false;
    };
    // Where the screen sits on the terminal.
    struct Place {
        TermSize size;
        int first;  // the first row of the screen shown
        int offRow;
        int offCol;
    };

    void moveTo(std::string& out, Pen& pen, int row, int col, const Screen& next,
                const Place& at) const;
    // The cells of `next` that differ from `shown` (all of them when
    // `stale` is empty; else those it marks as well), then the cursor.
    std::string cellsAndCursor(Pen& pen, const Screen& next, const Screen& shown,
                               const std::vector<bool>* stale, const Place& at) const;
    // The cells `todo` marks, row by row, and the cursor; those `later`
    // marks (if given) in a second pass after the others.
    std::string cellsInOrder(Pen& pen, const Screen& next, const std::vector<bool>& todo,
                             const std::vector<bool>* later, const Place& at) const;
    // Appends the first of a run of `n` like cells (glyph `ch`, the
    // rendition in force), `changed` of them to write, from the pen on: the
    // glyph, or the glyph and a repeat of the others, or an erase of the
    // whole run (which leaves the pen where it is), whichever is shortest.
    // `moreOnRow`: cells after the run on its row are to be written, and an
    // erase costs the move to them as well. Returns the cells sent.
    int run(std::string& out, Pen& pen, unsigned char ch, int n, int changed, bool moreOnRow,
            const Place& at) const;
    // The pen past `n` cells just written; returns `n`.
    int advance(Pen& pen, int n, const Place& at) const;
    // Has the terminal move rows as `shift` says; `shown` and `stale` follow.
    std::string scrollCodes(Pen& pen, const Shift& shift, const Place& at, Screen& shown,
                            std::vector<bool>& stale) const;
    // The moves worth rendering for the rows from `first` on: for each span
    // of columns (the whole width, and the columns each run of changed rows
    // changes in where margins can be set), the one that saves the most.
    std::vector<Shift> shiftsToTry(const Screen& shown, const Screen& next, int first) const;
    std::vector<std::pair<int, int>> spansToTry(const Screen& shown, const Screen& next,
                                                int first) const;
    std::optional<Shift> bestShift(const Screen& shown, const Screen& next, int first, int left,
                                   int right) const;
    // The whole of `next`, after a clear of the terminal.
    std::string wholeFrame(const Screen& next, const Place& at);
    // What changed since the last frame: the cells as they are or, when that
    // is shorter, a move of rows first.
    std::string changedCells(const Screen& next, const Place& at);
    std::string cursorCodes(CursorShape shape) const;
    std::string notice(TermSize size);
    Place placeFor(TermSize size) const;
    std::string inputModeCodes(bool on) const;
    // Appends the glyph of `ch`, entering or leaving the line-drawing set.
    void glyph(std::string& out, unsigned char ch, bool& linesOn) const;
    std::string_view leaveLines() const;

    ColourMode mode_;
    GlyphSet glyphs_;
    CursorCodes cursor_;
    ScrollCaps scroll_;
    RunCaps runs_;
    bool mouse_ = false;
    bool paste_ = false;
    bool wrapDeferred_ = false;

    std::optional<Screen> last_;
    TermSize lastSize_;
    bool noticeShown_ = false;
    Pen pen_;
    std::optional<Shift> lastShift_;
    std::optional<CursorShape> shapeSent_;
};

}  // namespace plat
