// The sync database sync.db: every record and operation of
// velmora::sync::database.
#pragma once

#include "sync/database/conflicts.hpp"
#include "sync/database/connection.hpp"
#include "sync/database/db_move_journal.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/local_cache.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/move_journal.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/planning_entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/database/schema.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/database/time_stamp.hpp"
#include "sync/database/tombstones.hpp"
