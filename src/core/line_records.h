// What the lines of the first pass did, so that an output pass can put out
// the bytes of a line again without reading it once more.
//
// The first pass keeps, for every line it reads in the default language, a
// hash and the length of the line's text and its state (skipped or not, the
// origin pending or not, $ and $$), and for a line that is empty, skipped, an
// EQU or a statement after a label or none, the bytes it gave and the labels
// it defined and read with their values. An output pass takes the records
// in the same order as it reads the lines. A line whose text and state match
// its record, with every label it defined and read still at the recorded
// value (which holds for all while no label has moved since the first
// pass), would do exactly what it did: its bytes are put out again and the
// scope its label opens is set; the lines ahead that do so are taken in one
// step, their texts hashed where they lie by their recorded lengths.
// Everything else is assembled as usual. The
// first line whose text or conditional state differs from its record (a %IF
// that went the other way, an included file that changed) ends the replay
// for the rest of the pass, since what the lines after it see (the global
// label, the files open) may differ too.
//
// A line whose statement read one label not defined yet, and that nothing
// else kept from a replay, is deferred: the record keeps the label's name,
// looked up before each output pass. Where the label is the statement's one
// operand, the replay encodes the statement for its value then (see
// encode_lone_value), as assembling it would; where its value went into two
// bytes of the statement's alone, and no row was refused on it (see
// unsettle), those bytes are set to its value before the pass.
//
// Not kept: a line that met any other label not defined yet, that would give a
// message only in an output pass (see output_pass_message_due), that settled
// the origin, or that read $ or $$ before it was settled, when they hold
// what the pass before left. (A line that gives a message in the first pass
// fails the run before any output pass.)
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/labels.h"
#include "core/statement_cache.h"
#include "core/words.h"

struct MnemonicRows;  // a deferred statement's rows (encode/instruction_table.h), only held here

// Sixteen bytes a line: a program's records stay well below the size of its
// text. A line that gave more bytes or read more labels than its fields
// count is not replayed.
struct LineRecord {
  static constexpr std::size_t max_byte_count = 0xFFFF;
  static constexpr std::size_t max_label_count = 0x7FF;
  static constexpr std::size_t max_text_length = 0xFF;

  // The state that a line was read in, one field that a replay compares:
  // inside a block skipped by a condition or not, and before the origin was
  // settled (which the line left so) or not.
  static constexpr std::uint16_t skipping_state = 1;
  static constexpr std::uint16_t origin_pending_state = 2;
  static constexpr std::uint16_t state_of(bool skipping, bool origin_pending) {
    return (skipping ? skipping_state : 0) | (origin_pending ? origin_pending_state : 0);
  }

  std::uint64_t text_key = 0;       // of the line as read, before folding: see line_key
  std::uint16_t byte_count = 0;
  std::uint16_t address = 0;        // $ when the line began, unless the origin was pending
  std::uint16_t start_address = 0;  // $$ then
  std::uint16_t label_count : 11 = 0;
  std::uint16_t state : 2 = 0;      // as state_of gives it
  bool replayable : 1 = false;
  bool deferred : 1 = false;        // replayed by encoding its statement again (see LineRecords::defer)
  // The line defines a label that opens the scope of the local labels after
  // it, at $ or by EQU: the first of its labels, which a replay finds at its
  // value still, so that only the scope is left to set.
  bool opens_scope : 1 = false;
};
static_assert(sizeof(LineRecord) == 16);

// A hash of a line's text, taken sixteen bytes at a time as the line is
// read: the two halves of a block, each moved by a constant, are multiplied
// into one 128-bit product, whose halves are folded into the hash. Both
// passes take it alike, on the line's text followed by zeros up to a
// multiple of sixteen bytes.
class LineHash {
 public:
  void add(std::uint64_t low, std::uint64_t high) { hash_ = fold(low ^ low_key, high ^ hash_); }
  std::uint64_t value(std::size_t length) const { return fold(hash_ ^ length_key, length ^ low_key); }

 private:
  static constexpr std::uint64_t low_key = 0xA0761D6478BD642FULL;
  static constexpr std::uint64_t length_key = 0xE7037ED1A0B428DBULL;
  // GCC and Clang have 128-bit integers on every target; __extension__ says
  // that it is meant.
  __extension__ typedef unsigned __int128 Product;
  static std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const Product product = static_cast<Product>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
  }
  std::uint64_t hash_ = 0x8EBC6AF09C88C6E3ULL;
};

// The same of `length` bytes of text, read in whole blocks (the text must be
// readable up to its length rounded up to sixteen), the bytes past its end
// masked off.
inline std::uint64_t line_hash(const char* text, std::size_t length) {
  LineHash hash;
  std::uint64_t words[2];
  std::size_t pos = 0;
  for (; length - pos > 16; pos += 16) {
    std::memcpy(words, text + pos, 16);
    hash.add(words[0], words[1]);
  }
  if (pos != length) {
    const std::size_t left = length - pos;
    std::memcpy(words, text + pos, 16);
    words[0] &= first_bytes(std::min<std::size_t>(left, 8));
    words[1] &= first_bytes(left - std::min<std::size_t>(left, 8));
    hash.add(words[0], words[1]);
  }
  return hash.value(length);
}

// What a record knows a line's text by: its hash, in all but the lowest
// byte, and its length (at most max_text_length), in that byte.
constexpr std::uint64_t line_key(std::uint64_t hash, std::size_t length) {
  return hash << 8 | length;
}
constexpr std::size_t length_of_key(std::uint64_t key) { return key & 0xFF; }

class LineRecords {
 public:
  // A deferred line's statement: the rows that encode it again, or none when
  // its label's value goes into the two bytes of the byte store at `field`;
  // and its label's node and the length of its name, which follows the names
  // of the deferrals before it in deferred_names_. Twenty-four bytes: a
  // statement whose field lies past the first 4 GB of bytes is not deferred.
  struct Deferral {
    const MnemonicRows* rows;
    LabelNode* label;  // none until looked up, and while defined nowhere
    std::uint32_t name_length;
    std::uint32_t field;
  };
  static_assert(sizeof(Deferral) == 2 * sizeof(void*) + 8);

  // The first pass, around each line.
  void begin_line(std::uint64_t text_key, bool skipping, bool origin_pending, std::uint16_t address,
                  std::uint16_t start_address) {
    line_ = lines_.push(LineRecord{.text_key = text_key,
                                   .address = address,
                                   .start_address = start_address,
                                   .state = LineRecord::state_of(skipping, origin_pending)});
    spoiled_ = false;
    unsettled_ = false;
    bytes_.open_line();
    line_label_count_ = 0;
  }
  void note_byte(unsigned byte) { bytes_.push(static_cast<std::uint8_t>(byte)); }
  // The same for a statement's bytes met before, at once.
  void note_bytes(const StatementCache::Bytes& bytes) { bytes_.append(bytes); }
  void note_label(LabelNode* label) {
    ++labels_read_;
    if (!bytes_.recording() || (line_label_count_ != 0 && labels_.back() == label)) return;
    keep_label(label);
    ++line_label_count_;
  }
  // The last `size` bytes again, `times` times (the repetitions of a TIMES
  // statement that the first stands for).
  void repeat_bytes(std::size_t size, std::size_t times);
  // The line defined a label, at $ before its statement or by EQU.
  void note_definition(LabelNode* label, bool opens_scope) {
    if (!bytes_.recording()) return;
    line_->opens_scope = opens_scope;
    keep_label(label);
    ++line_label_count_;
  }
  // Where the recording of the line stands, before a statement.
  struct Mark {
    std::size_t bytes;
    std::size_t labels_read;
  };
  Mark mark() const { return {bytes_.size(), labels_read_}; }
  // Looks a statement's text up in the statements learnt before.
  StatementCache::Probe probe_statement(std::string_view text) { return statements_.probe(text); }
  // The bytes of a statement learnt before; none when there are none.
  static const StatementCache::Bytes* known_statement(const StatementCache::Probe& probe) {
    return StatementCache::known(probe);
  }
  // In the first pass, keeps the bytes recorded since `mark` as those of the
  // statement looked up by `probe`, when it read no label and nothing that
  // an output pass may see otherwise. The caller knows that it read no $ and
  // said nothing.
  void learn_statement(const StatementCache::Probe& probe, const Mark& mark) {
    if (bytes_.recording() && !spoiled_ && labels_read_ == mark.labels_read) {
      StatementCache::keep(probe, bytes_.since(mark.bytes));
    }
  }

  // An output pass gave a label another value than the first pass had.
  void note_move() { label_moved_ = true; }
  // The line read something that an output pass may see differently.
  void spoil() { spoiled_ = true; }
  bool spoiled() const { return spoiled_; }
  // A row was refused on the value of a label not defined yet: the line's
  // bytes cannot be set to the label's value later (see defer_field).
  void unsettle() {
    spoiled_ = true;
    unsettled_ = true;
  }
  // The statement just encoded into `size` bytes, by the first of `rows`
  // that takes a lone value, named the label `name` (joined to its global
  // label), which is not defined yet and spoiled the line, and nothing had
  // spoiled it before: the line is to be deferred rather than spoiled, when
  // its bytes are the statement's alone: no prefix went before it, and no
  // repetition of a TIMES statement (which the first repetition's deferral
  // does not survive either: see repeat_bytes). It read a label, so that no
  // statement is learnt from it.
  void defer(const MnemonicRows* rows, std::string_view name, std::size_t size) {
    if (!bytes_.recording() || bytes_.line_size() != size) return;
    begin_deferral(rows, name, 0);
  }
  // The statement just encoded into `size` bytes read one label, `name`, not
  // defined yet, which spoiled the line, and nothing had spoiled it before;
  // the label's value went into the two bytes at `offset` of the statement's
  // alone, and no row was refused on it (see unsettle): the line is to be
  // deferred rather than spoiled, unless another statement of it is (the
  // repetitions of a TIMES statement; see repeat_bytes too). It read a
  // label, so that no statement is learnt from it.
  void defer_field(std::string_view name, std::size_t size, std::size_t offset) {
    if (!bytes_.recording() || unsettled_) return;
    if (deferring_) {
      forget_deferral();
      return;
    }
    const std::size_t field = bytes_.size() - size + offset;
    if (field <= UINT32_MAX) begin_deferral(nullptr, name, static_cast<std::uint32_t>(field));
  }
  // `statement`: the line was empty, skipped, an EQU or a statement, and
  // left the origin as it found it.
  void end_line(bool statement) {
    const std::size_t byte_count = bytes_.close_line();
    const std::size_t label_count = line_label_count_;
    if (statement && !spoiled_ && byte_count <= LineRecord::max_byte_count &&
        label_count <= LineRecord::max_label_count) {
      if (deferring_) keep_deferral();
      line_->replayable = true;
      line_->byte_count = static_cast<std::uint16_t>(byte_count);
      line_->label_count = static_cast<std::uint16_t>(label_count) & LineRecord::max_label_count;
    } else {
      forget_line();
    }
  }

  // An output pass: starts again from the first record, the labels that
  // deferred lines name looked up (those defined nowhere are not replayed).
  void rewind(const LabelTable& labels);
  // A line that is assembled, known by `text_key`, passes its record, so
  // that the records stay in step with the lines; the first line that does
  // not match its record ends the replay for the rest of the pass.
  void pass_line(std::uint64_t text_key, bool skipping) {
    if (ahead_ == nullptr || ahead_->text_key != text_key ||
        (ahead_->state & LineRecord::skipping_state) != LineRecord::state_of(skipping, false)) {
      ahead_ = nullptr;
      return;
    }
    next_deferral_ += ahead_->deferred;
    take_next();
  }
  // For a replay: whether the next line's record may be replayed at all, so
  // that the line is worth hashing, and the length of the line it was made
  // for; then the record, taken when the line, whose text is known by
  // `text_key`, matches it and putting out its bytes again would do all that
  // its line did, with the origin pending or not and $ and $$ as given (the
  // record was made in the same state, and the labels its line defined and
  // read hold their values); else none, and the line is to be assembled.
  bool replayable_ahead() const { return ahead_ != nullptr && ahead_->replayable; }
  std::size_t length_ahead() const { return length_of_key(ahead_->text_key); }
  const LineRecord* take_replayable(std::uint64_t text_key, bool skipping, bool origin_pending, std::uint16_t address,
                                    std::uint16_t start_address) {
    const LineRecord& record = *ahead_;
    const bool replays = record.text_key == text_key &&
                         record.state == LineRecord::state_of(skipping, origin_pending) &&
                         (origin_pending || (record.address == address && record.start_address == start_address)) &&
                         (!label_moved_ || labels_hold(next_first_label_, record.label_count)) &&
                         (!record.deferred || deferrals_[next_deferral_].label != nullptr);
    return replays ? take_next() : nullptr;
  }
  // Of the record just taken: its bytes, which end where the next record's
  // begin, and the label it defines.
  std::span<const std::uint8_t> bytes_of(const LineRecord& record) const {
    return {next_bytes_ - record.byte_count, record.byte_count};
  }
  LabelNode* defined_label() const { return labels_[taken_first_label_]; }
  // Of a deferred record just taken, which must be taken so: its
  // statement's rows, and the label it names.
  const Deferral& take_deferral() { return deferrals_[next_deferral_++]; }

 private:
  // Bytes in one piece that grows by realloc, which moves a large piece by
  // remapping its pages where a copy would fill as many fresh ones.
  class Piece {
   public:
    std::uint8_t* data() const { return data_.get(); }
    std::size_t capacity() const { return capacity_; }
    // Room for `size` bytes, the first ones kept: the room at least doubles
    // each time, so that it moves a few times in all.
    void reserve(std::size_t size) {
      if (size > capacity_) grow(size);
    }

   private:
    struct Free {
      void operator()(std::uint8_t* data) const { std::free(data); }
    };
    void grow(std::size_t size);

    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t capacity_ = 0;
  };

  // The bytes of all lines one after the other (a replay puts out those of
  // lines that follow each other at once), written through a cursor. While
  // no line is recorded the room ends at the cursor, so that one test of a
  // byte tells both whether it is recorded and whether there is room: the
  // rare answer that there may be none is found out of line.
  class ByteStore {
   public:
    void push(std::uint8_t byte) {
      if (end_ == room_end_) return push_slowly(byte);
      *end_++ = byte;
    }
    // A statement's bytes met before: copied as one word, when there is room for all of it.
    void append(const StatementCache::Bytes& bytes) {
      if (static_cast<std::size_t>(room_end_ - end_) < sizeof bytes) return append_slowly({bytes.bytes, bytes.count});
      std::memcpy(end_, &bytes, sizeof bytes);
      end_ += bytes.count;
    }
    void open_line() {
      line_start_ = end_;
      room_end_ = data_end_;
      recording_ = true;
    }
    // The line's bytes are counted, and no more are taken until the next opens.
    std::size_t close_line() {
      room_end_ = end_;
      recording_ = false;
      return line_size();
    }
    bool recording() const { return recording_; }
    std::size_t line_size() const { return static_cast<std::size_t>(end_ - line_start_); }
    // The line's bytes go.
    void drop_line() { end_ = line_start_; }
    // The last `size` bytes of the line again, `times` times.
    void repeat(std::size_t size, std::size_t times);
    std::size_t size() const { return static_cast<std::size_t>(end_ - data_.data()); }
    std::span<const std::uint8_t> since(std::size_t first) const { return {data_.data() + first, end_}; }
    std::uint8_t* data() { return data_.data(); }
    const std::uint8_t* data() const { return data_.data(); }

   private:
    void push_slowly(std::uint8_t byte);
    void append_slowly(std::span<const std::uint8_t> bytes);
    // Room for `more` bytes after the cursor, while a line is recorded.
    void make_room(std::size_t more);

    Piece data_;
    std::uint8_t* data_end_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::uint8_t* room_end_ = nullptr;  // data_end_, or end_ while no line is recorded
    std::uint8_t* line_start_ = nullptr;
    bool recording_ = false;  // a line is open
  };

  // Items kept one after the other in blocks of a power of two of them,
  // which never move: growing copies none, and the end frees a few blocks,
  // not a piece for every few items. Each item is written in place, into
  // room that nothing wrote before but items taken back, so that a block's
  // pages are touched only as far as it is filled.
  template <typename Item, std::size_t block_size>
  class Blocks {
    static_assert(std::has_single_bit(block_size));
    static_assert(std::is_trivially_destructible_v<Item>);

   public:
    Item* push(const Item& item) {
      if (end_ == block_end_) enter_next_block();
      return std::construct_at(end_++, item);
    }
    // There must be one.
    Item& back() { return end_[-1]; }
    // The last `count` items go.
    void drop(std::size_t count) {
      if (count == 0) return;
      if (count < static_cast<std::size_t>(end_ - (block_end_ - block_size))) {
        end_ -= count;
        return;
      }
      move_end(size() - count);
    }
    std::size_t size() const {
      return used_ == 0 ? 0 : (used_ - 1) * block_size + static_cast<std::size_t>(end_ - blocks_[used_ - 1].get());
    }
    Item& operator[](std::size_t index) { return blocks_[index / block_size][index % block_size]; }
    const Item& operator[](std::size_t index) const { return blocks_[index / block_size][index % block_size]; }
    // The items of the block at `index`, none past the last.
    std::span<Item> block(std::size_t index) const {
      if (index >= used_) return {};
      Item* first = blocks_[index].get();
      return {first, index + 1 == used_ ? end_ : first + block_size};
    }

   private:
    struct FreeBlock {
      void operator()(Item* block) const { std::allocator<Item>().deallocate(block, block_size); }
    };
    // The next block, one left by items taken back or a new one.
    void enter_next_block() {
      if (used_ == blocks_.size()) {
        blocks_.emplace_back();  // first, so that the block is freed if this throws
        blocks_.back().reset(std::allocator<Item>().allocate(block_size));
      }
      end_ = blocks_[used_++].get();
      block_end_ = end_ + block_size;
    }
    // The end after the first `size` items, in the block of the last of them.
    void move_end(std::size_t size) {
      used_ = (size + block_size - 1) / block_size;
      if (used_ == 0) {
        end_ = block_end_ = nullptr;
        return;
      }
      Item* first = blocks_[used_ - 1].get();
      end_ = first + (size - (used_ - 1) * block_size);
      block_end_ = first + block_size;
    }

    std::vector<std::unique_ptr<Item[], FreeBlock>> blocks_;
    std::size_t used_ = 0;  // the blocks that hold items; the last of them holds the end
    Item* end_ = nullptr;
    Item* block_end_ = nullptr;
  };

  // A label that the line defined or read; its value then is kept in the
  // label itself, since a label is defined once in the first pass and keeps
  // its value through it: every line there reads the same one.
  void keep_label(LabelNode* label) {
    label->recorded_value = label->value;
    labels_.push(label);
  }

  const LineRecord* take_next() {
    const LineRecord& record = *ahead_;
    if (++ahead_ == ahead_block_end_) enter_block(ahead_block_ + 1);
    taken_first_label_ = next_first_label_;
    next_bytes_ += record.byte_count;
    next_first_label_ += record.label_count;
    return &record;
  }

  // The replay goes on at the first record of the block at `index`.
  void enter_block(std::size_t index) {
    const std::span<const LineRecord> records = lines_.block(index);
    ahead_ = records.empty() ? nullptr : records.data();
    ahead_block_end_ = records.data() + records.size();
    ahead_block_ = index;
  }

  // The kept deferrals' names follow each other: one begun in place of
  // another takes its name's place too. A name, read on one line and joined
  // to a global label read on another, takes at most twice a line's length.
  void begin_deferral(const MnemonicRows* rows, std::string_view name, std::uint32_t field) {
    if (deferring_) names_size_ = deferral_name_start_;
    spoiled_ = false;
    ++labels_read_;
    deferring_ = true;
    deferral_ = {rows, nullptr, static_cast<std::uint32_t>(name.size()), field};
    deferral_name_start_ = names_size_;
    deferred_names_.reserve(names_size_ + name.size());
    if (!name.empty()) std::memcpy(deferred_names_.data() + names_size_, name.data(), name.size());
    names_size_ += name.size();
  }
  void keep_deferral() {
    line_->deferred = true;
    deferrals_.push(deferral_);
    deferring_ = false;
  }
  // A deferral the line does not keep: the line stays spoiled.
  void forget_deferral() {
    names_size_ = deferral_name_start_;
    deferring_ = false;
    spoiled_ = true;
  }
  void forget_line();  // of a line not to be replayed, what was kept
  bool labels_hold(std::size_t first_label, std::size_t count) const;

  StatementCache statements_;
  Blocks<LineRecord, 2048> lines_;
  ByteStore bytes_;
  Blocks<LabelNode*, 4096> labels_;  // that the lines defined and read
  Blocks<Deferral, 1024> deferrals_;  // of the deferred records, in order
  Piece deferred_names_;              // their labels' names, one after the other
  std::size_t names_size_ = 0;        // the bytes of deferred_names_ that they take
  // The line being recorded.
  LineRecord* line_ = nullptr;
  bool spoiled_ = false;
  std::size_t labels_read_ = 0;  // every reading of a label, the same one again too
  std::size_t line_label_count_ = 0;  // the labels it defined and read, in labels_
  bool unsettled_ = false;
  bool deferring_ = false;  // the line's statement is to be deferred as deferral_ says
  Deferral deferral_{};
  std::size_t deferral_name_start_ = 0;  // its name's, in deferred_names_
  // While no label has moved since the first pass, every record's labels
  // hold the values it read.
  bool label_moved_ = false;
  // The replay: the next record, none after the last or once a line did not
  // match its own; the end of the records of its block, and which block that
  // is; where the bytes and labels of the next begin, and the labels of the
  // one taken.
  const LineRecord* ahead_ = nullptr;
  const LineRecord* ahead_block_end_ = nullptr;
  std::size_t ahead_block_ = 0;
  const std::uint8_t* next_bytes_ = nullptr;
  std::size_t next_first_label_ = 0;
  std::size_t next_deferral_ = 0;
  std::size_t taken_first_label_ = 0;
};
