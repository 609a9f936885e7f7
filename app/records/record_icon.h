#pragma once

namespace velmora {

// Outlined icons that records name for the screens to draw; the shell maps each to a
// glyph of its icon set. Named for what they picture.
enum class RecordIcon {
    // Staff overview tiles.
    Assignment, // a clipboard with lines
    Verified, // a seal with a check mark
    FlightTakeoff, // an aeroplane taking off
    Bed,
    SupportAgent, // a support agent with a headset
    // Document rows.
    Badge,
    HistoryEdu, // a scroll with a quill
    Translate,
    Article,
    MarkEmailRead, // a mailbox with a letter
    AssignmentInd, // a person on a clipboard
    Wallet,
    VerifiedUser, // a shield with a check mark
    File,
};

} // namespace velmora
