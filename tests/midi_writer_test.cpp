/*
 * Checks the MIDI file writer and the demo tune by reading the produced bytes back with a parser
 * that shares no code with the writer. The parser moves one cursor over the bytes and keeps a
 * failure flag that stays set, so a result comes out only if the whole file fits. The tests then
 * compare decoded events, whose ticks are absolute, or follow notes through every track. The
 * encoding of variable-length numbers and the refusals by exception are tested directly on the
 * writer, without the parser.
 */
#include "tools/midi_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/archive_writer.h"
#include "tools/demo_tune.h"

using namespace std::string_literals;

namespace {

// Delta times are already summed up here, so ticks of events in different tracks can be compared
// directly.
struct ParsedEvent {
    uint32_t tick;
    uint8_t status;        // channel message status, or 0xFF for a meta event
    // b stays 0 for meta events and for channel messages with a single data byte, such as a
    // program change.
    uint8_t a = 0, b = 0;  // data bytes; for a meta event a is its type
    std::string meta;
};

struct ParsedMidi {
    uint16_t format = 0, division = 0;
    std::vector<std::vector<ParsedEvent>> tracks;  // each ends with its end-of-track
};

// Reads a standard MIDI file strictly: every chunk length, quantity and event must fit exactly.
class MidiReader {
  public:
    // Only a reference is kept, so the string must outlive the reader. A temporary is fine when
    // Parse is called in the same expression, because the result owns its data.
    explicit MidiReader(const std::string& bytes) : s_(bytes) {}

    // Expects a header of exactly six bytes, then as many track chunks as it announces. Each
    // chunk's end is checked against the file size before its events are read, and bytes left
    // after the last track make the file invalid.
    std::optional<ParsedMidi> Parse() {
        ParsedMidi midi;
        if (Take(4) != "MThd" || Big(4) != 6) return std::nullopt;
        midi.format = static_cast<uint16_t>(Big(2));
        const uint32_t count = Big(2);
        midi.division = static_cast<uint16_t>(Big(2));
        for (uint32_t t = 0; t < count && ok_; ++t) {
            if (Take(4) != "MTrk") return std::nullopt;
            const uint32_t length = Big(4);
            const size_t end = at_ + length;
            if (end > s_.size()) return std::nullopt;
            midi.tracks.push_back(Track(end));
        }
        if (!ok_ || at_ != s_.size()) return std::nullopt;
        return midi;
    }

  private:
    // Past the end this yields 0 and clears ok_ without moving the cursor. Callers may go on
    // reading for a while, and the result is dropped later.
    uint8_t Byte() {
        if (at_ >= s_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<uint8_t>(s_[at_++]);
    }
    // Always returns n characters, padded with zeros if the input runs out, so a cut-off tag
    // simply fails its comparison.
    std::string Take(size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<char>(Byte()));
        return out;
    }
    // Most significant byte first: the bytes 01 E0 give 1 * 256 + 224 = 480. With n above 4 the
    // leading bytes would be shifted out.
    uint32_t Big(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | Byte();
        return v;
    }
    // Seven bits per byte, highest group first, with the top bit set on every byte but the last:
    // 81 00 gives (1 << 7) | 0 = 128.
    uint32_t Quantity() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = Byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        ok_ = false;  // longer than four bytes
        return 0;
    }
    // Decodes events up to the end-of-track event, which must be empty and finish exactly at end.
    // An event that runs over the chunk's limit is caught by the same position check after the
    // loop.
    std::vector<ParsedEvent> Track(size_t end) {
        std::vector<ParsedEvent> events;
        uint32_t tick = 0;
        // Starts at 0, which is no valid status, so a track that opens with a data byte is refused
        // below.
        uint8_t running = 0;
        while (ok_ && at_ < end) {
            tick += Quantity();
            uint8_t status = Byte();
            ParsedEvent e{tick, status, 0, 0, {}};
            if (status == 0xFF) {
                e.a = Byte();
                e.meta = Take(Quantity());
            } else {
                if (status < 0x80) {  // running status: this was the first data byte
                    // Steps back so that the byte is read again as data below.
                    --at_;
                    status = e.status = running;
                }
                // Only channel messages, 0x80 to 0xEF, are accepted here; system messages make the
                // parse fail.
                if (status < 0x80 || status >= 0xF0) ok_ = false;
                running = status;
                e.a = Byte();
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte. Reading a
                // second would swallow the next event's delta time.
                if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0) e.b = Byte();
                if ((e.a | e.b) & 0x80) ok_ = false;
            }
            events.push_back(e);
            // Stopping here leaves the cursor short of end if anything follows the end-of-track
            // event, and the check below then refuses the track.
            if (status == 0xFF && e.a == 0x2F) break;
        }
        if (at_ != end || events.empty() || events.back().status != 0xFF ||
            events.back().a != 0x2F || !events.back().meta.empty()) {
            ok_ = false;
        }
        return events;
    }

    const std::string& s_;
    size_t at_ = 0;
    bool ok_ = true;
};

std::string Quantity(uint32_t v) {
    std::string out;
    AppendVariableLength(out, v);
    return out;
}

TEST(MidiWriter, VariableLengthQuantities) {
    // Entries containing a zero byte need the s suffix; as plain literals they would be cut at
    // that byte. As an example, 0x2000 is 64 * 128, so its groups are 64 and 0, giving C0 00.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "\x00"s},
        {0x40, "\x40"},
        {0x7F, "\x7F"},
        {0x80, "\x81\x00"s},
        {0x2000, "\xC0\x00"s},
        {0x3FFF, "\xFF\x7F"},
        {0x4000, "\x81\x80\x00"s},
        {0x1FFFFF, "\xFF\xFF\x7F"},
        {0x200000, "\x81\x80\x80\x00"s},
        {0x0FFFFFFF, "\xFF\xFF\xFF\x7F"},
    };
    for (const auto& [value, bytes] : cases)
        EXPECT_EQ(Quantity(value), bytes) << value;
    // Four groups of seven bits hold 28 bits, and this value needs a 29th.
    EXPECT_THROW(Quantity(0x10000000), WriteError);
}

// Events are added out of order on purpose. At tick 96 a program change, a release and a new
// strike of the same key meet, and must come out in that order: releasing after the strike would
// silence the new note.
TEST(MidiWriter, EventsAreSortedAndOrderedWithinATick) {
    MidiTrack track;
    track.Note(96, 96, 3, 60, 100);  // struck again just as the first one ends
    track.Note(0, 96, 3, 60, 90);
    track.Program(96, 3, 33);
    track.Tempo(0, 500000);
    track.End(400);
    const std::string bytes = MidiFileBytes(120, {track});
    const auto midi = MidiReader(bytes).Parse();
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->format, 0);
    EXPECT_EQ(midi->division, 120);
    ASSERT_EQ(midi->tracks.size(), 1u);
    struct Expected {
        uint32_t tick;
        uint8_t status, a, b;
    };
    // A note becomes a strike at its start and a release with velocity 64 at start plus length, so
    // the one at 96 lasting 96 ends at 192.
    const Expected expected[] = {
        {0, 0xFF, 0x51, 0},  {0, 0x93, 60, 90},   {96, 0xC3, 33, 0},    {96, 0x83, 60, 64},
        {96, 0x93, 60, 100}, {192, 0x83, 60, 64}, {400, 0xFF, 0x2F, 0},
    };
    const auto& events = midi->tracks[0];
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].tick, expected[i].tick);
        EXPECT_EQ(events[i].status, expected[i].status);
        EXPECT_EQ(events[i].a, expected[i].a);
        if (events[i].status != 0xFF) {
            EXPECT_EQ(events[i].b, expected[i].b);
        }
    }
    EXPECT_EQ(events[0].meta, "\x07\xA1\x20");  // 500000 microseconds

    // Several tracks make a format 1 file; an end before the last event follows that event.
    MidiTrack late;
    // Ends at 500 + 10 = 510, later than the end of 100 asked for below.
    late.Note(500, 10, 9, 36, 100);
    late.End(100);
    const auto two = MidiReader(MidiFileBytes(120, {track, late})).Parse();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->format, 1);
    ASSERT_EQ(two->tracks.size(), 2u);
    EXPECT_EQ(two->tracks[1].back().tick, 510u);
}

TEST(MidiWriter, RefusesValuesMidiCannotCarry) {
    MidiTrack t;
    // Occupies key 60 on channel 0 for ticks 0 to 100; the overlap cases below are measured
    // against it.
    t.Note(0, 100, 0, 60, 100);
    EXPECT_THROW(t.Note(0, 10, 16, 60, 100), WriteError);
    EXPECT_THROW(t.Note(0, 10, 0, 128, 100), WriteError);
    EXPECT_THROW(t.Note(0, 10, 0, 61, 0), WriteError);
    EXPECT_THROW(t.Note(0, 10, 0, 61, 128), WriteError);
    EXPECT_THROW(t.Note(0, 0, 0, 61, 100), WriteError);
    EXPECT_THROW(t.Note(kMidiMaxTick, 1, 0, 61, 100), WriteError);
    EXPECT_THROW(t.Note(99, 10, 0, 60, 100), WriteError);  // overlaps the first
    EXPECT_NO_THROW(t.Note(99, 10, 1, 60, 100));           // another channel
    EXPECT_THROW(t.Program(0, 0, 128), WriteError);
    EXPECT_THROW(t.Tempo(0, 0), WriteError);
    // The tempo event has three bytes for the microseconds, so 0xFFFFFF is the largest value that
    // fits.
    EXPECT_THROW(t.Tempo(0, 0x1000000), WriteError);
    EXPECT_THROW(t.TimeSignature(0, 0, 2), WriteError);
    EXPECT_THROW(t.End(kMidiMaxTick + 1), WriteError);
    EXPECT_THROW(MidiFileBytes(0, {t}), WriteError);
    // The division field has 15 bits for ticks per quarter note; its top bit selects another time
    // format.
    EXPECT_THROW(MidiFileBytes(0x8000, {t}), WriteError);
    EXPECT_THROW(MidiFileBytes(96, {}), WriteError);
}

TEST(DemoTune, PlaysHalfAMinuteToAMinuteAndLoopsCleanly) {
    const std::string bytes = DemoTuneMidiBytes();
    EXPECT_EQ(bytes, DemoTuneMidiBytes());
    const auto midi = MidiReader(bytes).Parse();
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->format, 1);
    ASSERT_GE(midi->tracks.size(), 4u);
    ASSERT_FALSE(midi->division & 0x8000);

    // Tempo and metre lead the first track; the tune lasts whole bars in every track.
    uint32_t tempo = 0, beatsPerBar = 0;
    for (const ParsedEvent& e : midi->tracks[0]) {
        if (e.status == 0xFF && e.a == 0x51 && e.tick == 0 && e.meta.size() == 3) {
            // The casts matter where char is signed: a byte such as 0xA1 would otherwise extend
            // its sign over the higher bytes.
            tempo = (uint8_t(e.meta[0]) << 16) | (uint8_t(e.meta[1]) << 8) | uint8_t(e.meta[2]);
        }
        if (e.status == 0xFF && e.a == 0x58 && e.tick == 0) beatsPerBar = uint8_t(e.meta[0]);
    }
    ASSERT_GT(tempo, 0u);
    ASSERT_GT(beatsPerBar, 0u);
    const uint32_t end = midi->tracks[0].back().tick;
    EXPECT_EQ(end % (beatsPerBar * midi->division), 0u);
    // Ticks over division gives quarter notes, and tempo is microseconds per quarter note. For
    // example, 7680 ticks at 96 per quarter and 500000 microseconds make 80 * 0.5 = 40 seconds.
    const double seconds = double(end) / midi->division * tempo / 1e6;
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 60.0);

    // No note hangs over the loop: each ends in its track, and no key is struck while sounding.
    std::map<uint8_t, int> notesByChannel;
    std::map<uint8_t, bool> programmed;
    for (const auto& track : midi->tracks) {
        EXPECT_EQ(track.back().tick, end);
        // Starts afresh for each track, so a note must be released in the track that struck it.
        std::map<std::pair<uint8_t, uint8_t>, bool> sounding;  // by channel and key
        for (const ParsedEvent& e : track) {
            const uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F;
            // A note-on with velocity 0 counts as a release and is handled by the branch below.
            const bool on = kind == 0x90 && e.b > 0;
            // True only if no note has been counted on the channel so far. Tracks are read one
            // after another, so this follows reading order, and a program change after the first
            // note sets it back to false.
            if (kind == 0xC0) programmed[channel] = notesByChannel[channel] == 0;
            // Other events create entries here too, but those stay false and do not disturb the
            // check for hanging notes.
            bool& keyDown = sounding[std::make_pair(channel, e.a)];
            if (on) {
                EXPECT_FALSE(keyDown) << "struck twice at " << e.tick;
                keyDown = true;
                ++notesByChannel[channel];
            } else if (kind == 0x80 || kind == 0x90) {
                EXPECT_TRUE(keyDown) << "released unstruck at " << e.tick;
                keyDown = false;
            }
        }
        for (const auto& [key, isOn] : sounding)
            EXPECT_FALSE(isOn) << "hangs: " << int(key.second);
    }
    // Drums on channel 10, and at least bass and lead set to their instruments before playing.
    EXPECT_GT(notesByChannel[9], 0);
    int voiced = 0;
    for (const auto& [channel, notes] : notesByChannel) {
        // Channels count from 0 in the status byte, so 9 is the drum channel 10.
        if (channel != 9 && notes > 0 && programmed[channel]) ++voiced;
    }
    EXPECT_GE(voiced, 2);
}

}  // namespace
