// The pool file ("TSRP"): a whole ExprPool on disk, every node in id order,
// so that a pool saved and loaded again has the same ids for the same nodes.
//
//   "TSRP" | version u32 | reserved u32 | N u64 | N node records
//
// The records are those of the DAG byte format (kernel/dag_format.h); a
// child reference is the child's id, always smaller than the id of the
// record that holds it. Bytes after the last record are ignored.
//
// A pool in which an id-block run left holes (ids reserved and never used,
// kernel/pool.h) is written without them: its nodes keep their order, and
// every id above a hole comes back lowered by the number of holes below it.
//
// Saving goes to "<path>.tmp" (never through a link planted there), is
// synchronised to stable storage and renamed over the path; a failed save
// removes its temporary file and leaves the old file in place.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/dag_format.h"
#include "kernel/pool.h"

namespace tessaryn::pool_persist {

// The outcome of load_pool_file_into when there is no file at the path (the
// Python layer raises FileNotFoundError "pool file not found: {path}").
struct PoolFileNotFound {
  friend bool operator==(const PoolFileNotFound&, const PoolFileNotFound&) = default;
};
using LoadError = std::variant<PoolFileNotFound, IoError>;

// The temporary path a save writes first: the last component of `path` with
// ".tmp" appended ("a/b.pool" -> "a/b.pool.tmp"); for a path without a last
// component (empty, "/", ending in "." or ".."), "pool.tmp" inside it.
std::string temporary_path(std::string_view path);

// Writes the nodes of the ids claimed when the save starts (nodes interned
// meanwhile are not included) to the file at `path`, replacing it in one
// step. Every failure is an Io error carrying the operating-system error,
// except a budget stop (polled while the records are written), which is an
// Io error carrying the refusal; after either the old file is unchanged.
std::expected<void, IoError> save_pool_file(const ExprPool& pool, std::string_view path);

// Reads the file's nodes into `pool`, which must be empty so that every node
// keeps the id it has in the file (the Python ExprPool, which holds its pool
// by value, is filled this way); PoolFileNotFound when nothing exists at the
// path (ENOENT); an IoError for every other failure. Nodes read before an
// error stay in the pool.
std::expected<void, LoadError> load_pool_file_into(std::string_view path, ExprPool& pool);

// The steps of load_pool_file_into after the file is open: the magic, then
// the nodes into a new pool.
std::expected<std::unique_ptr<ExprPool>, IoError> load_pool_source(ByteSource& src);

// Reads everything after the magic from `src` into `pool` (empty) and returns
// the ids by record position.
std::expected<std::vector<ExprId>, IoError> read_pool_nodes(ByteSource& src, ExprPool& pool);

// The bytes save_pool_file writes for `pool`, in memory.
std::string pool_file_bytes(const ExprPool& pool);

}  // namespace tessaryn::pool_persist
