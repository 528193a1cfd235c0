// Standard MIDI files: tracks of timed events written as format 0 (one track) or format 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One track; events are given at absolute ticks in any order and sorted when written. Every
// setter throws WriteError for a value MIDI cannot carry.
class MidiTrack {
  public:
    void Tempo(uint32_t tick, uint32_t microsecondsPerQuarter);
    // numerator / 2^denominatorPower, e.g. 4, 2 for 4/4.
    void TimeSignature(uint32_t tick, uint8_t numerator, uint8_t denominatorPower);
    // A General MIDI instrument 0..127 for channel 0..15.
    void Program(uint32_t tick, uint8_t channel, uint8_t program);
    // A note-on at tick and its note-off length ticks later. A note may not overlap another of
    // the same key on the same channel, since its note-off would end both.
    void Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity);
    // The end-of-track comes at the end tick or after the last event, whichever is later; giving
    // every track of a tune the same end makes it loop cleanly.
    void End(uint32_t tick);

    struct Event {
        uint32_t tick;
        int32_t rank;  // order among events of one tick: meta, program, note-off, note-on
        std::string bytes;
    };
    const std::vector<Event>& events() const { return events_; }
    uint32_t end() const { return end_; }

  private:
    void Add(uint32_t tick, int32_t rank, std::string bytes);

    struct Sounding {
        uint32_t from, to;
        uint8_t channel, key;
    };
    std::vector<Event> events_;
    std::vector<Sounding> notes_;
    uint32_t end_ = 0;
};

// The largest tick or delta a variable-length quantity can carry.
constexpr uint32_t kMidiMaxTick = 0x0FFFFFFF;

// Appends the value as a variable-length quantity (7 bits a byte, most significant first).
void AppendVariableLength(std::string& out, uint32_t value);

// The whole file; ticksPerQuarter 1..0x7FFF; 1..65535 tracks.
std::string MidiFileBytes(uint16_t ticksPerQuarter, const std::vector<MidiTrack>& tracks);
