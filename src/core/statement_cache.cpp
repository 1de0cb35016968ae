/*
 * Allocates the statement table on first lookup.
 */
#include "core/statement_cache.h"

// Entry's member initialisers zero each key, which marks it free.
void StatementCache::make_entries() { entries_.reset(new Entry[std::size_t{1} << index_bits]); }
