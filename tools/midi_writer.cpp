/*
 * Turns tracks of timed events into the bytes of a standard MIDI file. The track methods check
 * their ranges, build the message bytes and store them with an absolute tick and a rank, so events
 * may be added in any time order. MidiFileBytes sorts a copy of each track's events, rewrites the
 * ticks as distances from the event before and puts the track's length in front. Input out of
 * range throws WriteError before the event is stored.
 */
#include "midi_writer.h"

#include <algorithm>

#include "archive_writer.h"

namespace {

// Order of events on one tick: setup comes before notes, and a note's end before the next one's
// start. Otherwise a key repeated without a gap would be silenced as soon as it is struck again.
enum Rank : int32_t { kMeta, kProgram, kNoteOff, kNoteOn };

void PutBigEndian(std::string& out, uint32_t value, int32_t bytes) {
    for (int32_t shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

void Require(bool ok, const char* what) {
    if (!ok) throw WriteError(std::string("MIDI: ") + what);
}

std::string Message(uint8_t status, uint8_t channel, uint8_t a) {
    return {static_cast<char>(status | channel), static_cast<char>(a)};
}

std::string Message(uint8_t status, uint8_t channel, uint8_t a, uint8_t b) {
    return Message(status, channel, a) + static_cast<char>(b);
}

std::string Meta(uint8_t type, const std::string& data) {
    std::string out = {'\xFF', static_cast<char>(type)};
    AppendVariableLength(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

}  // namespace

void MidiTrack::Add(uint32_t tick, int32_t rank, std::string bytes) {
    Require(tick <= kMidiMaxTick, "tick out of range");
    events_.push_back({tick, rank, std::move(bytes)});
}

void MidiTrack::Tempo(uint32_t tick, uint32_t microsecondsPerQuarter) {
    Require(microsecondsPerQuarter >= 1 && microsecondsPerQuarter <= 0xFFFFFF,
            "tempo out of range");
    std::string data;
    // The tempo is stored in three bytes, hence the limit of 0xFFFFFF above.
    PutBigEndian(data, microsecondsPerQuarter, 3);
    Add(tick, kMeta, Meta(0x51, data));
}

void MidiTrack::TimeSignature(uint32_t tick, uint8_t numerator, uint8_t denominatorPower) {
    Require(numerator >= 1 && denominatorPower <= 6, "time signature out of range");
    // 24 clocks a metronome click, 8 thirty-seconds a quarter.
    Add(tick, kMeta,
        Meta(0x58, {static_cast<char>(numerator), static_cast<char>(denominatorPower), 24, 8}));
}

void MidiTrack::Program(uint32_t tick, uint8_t channel, uint8_t program) {
    Require(channel < 16 && program < 128, "program change out of range");
    Add(tick, kProgram, Message(0xC0, channel, program));
}

void MidiTrack::Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key,
                     uint8_t velocity) {
    Require(channel < 16 && key < 128, "note out of range");
    Require(velocity >= 1 && velocity < 128, "velocity out of range");
    // The min keeps the unsigned subtraction from wrapping: a tick past the maximum leaves room 0,
    // which no length of 1 or more fits.
    Require(length >= 1 && length <= kMidiMaxTick - std::min(tick, kMidiMaxTick),
            "note length out of range");
    for (const Sounding& n : notes_) {
        // A note covers its start tick but not its end, so after one from 0 to 96 the same key may
        // start at 96. Overlaps are refused because a note-off names only channel and key, not
        // which note it ends.
        Require(n.channel != channel || n.key != key || tick >= n.to || tick + length <= n.from,
                "overlapping notes of one key");
    }
    Add(tick, kNoteOn, Message(0x90, channel, key, velocity));
    Add(tick + length, kNoteOff, Message(0x80, channel, key, 64));
    notes_.push_back({tick, tick + length, channel, key});
}

void MidiTrack::End(uint32_t tick) {
    Require(tick <= kMidiMaxTick, "tick out of range");
    end_ = tick;
}

void AppendVariableLength(std::string& out, uint32_t value) {
    Require(value <= kMidiMaxTick, "variable-length quantity out of range");
    // Seven bits a byte, highest group first, with the top bit set on every byte but the last. For
    // 200 the shift drops from 21 to 7, giving 0x81 and 0x48; 0 still gives one byte.
    int32_t shift = 21;
    while (shift > 0 && (value >> shift) == 0)
        shift -= 7;
    for (; shift > 0; shift -= 7)
        out.push_back(static_cast<char>(0x80 | ((value >> shift) & 0x7F)));
    out.push_back(static_cast<char>(value & 0x7F));
}

std::string MidiFileBytes(uint16_t ticksPerQuarter, const std::vector<MidiTrack>& tracks) {
    // The top bit must stay clear, as it marks a division counted in SMPTE frames.
    Require(ticksPerQuarter >= 1 && ticksPerQuarter <= 0x7FFF, "ticks per quarter out of range");
    Require(!tracks.empty() && tracks.size() <= 0xFFFF, "1 to 65535 tracks");

    std::string out = "MThd";
    PutBigEndian(out, 6, 4);
    // Format 0 holds a single track, format 1 several that play together.
    PutBigEndian(out, tracks.size() == 1 ? 0 : 1, 2);
    PutBigEndian(out, static_cast<uint32_t>(tracks.size()), 2);
    PutBigEndian(out, ticksPerQuarter, 2);

    for (const MidiTrack& track : tracks) {
        std::vector<MidiTrack::Event> events = track.events();
        // Stable, so events of equal tick and rank keep the order they were added in.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.rank < b.rank;
        });
        std::string body;
        uint32_t now = 0;
        for (const auto& e : events) {
            AppendVariableLength(body, e.tick - now);
            body += e.bytes;
            now = e.tick;
        }
        // An end set before the last event is moved to that event, giving distance 0 instead of a
        // wrapped one. With the last event at 900 and an end of 960 it is 60.
        AppendVariableLength(body, std::max(track.end(), now) - now);
        body += Meta(0x2F, "");
        out += "MTrk";
        PutBigEndian(out, static_cast<uint32_t>(body.size()), 4);
        out += body;
    }
    return out;
}
