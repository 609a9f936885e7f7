#include "server/migrations.h"

#include "platform/core/service_error.h"
#include "server/outbox_claims.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <thread>

namespace velmora::server {

namespace {

// Ids, parents and field names compare byte by byte ("C"), as the embedded
// database and the order keys do.
constexpr std::array kMigrations {
    Migration { 1, R"sql(
CREATE TABLE documents (
  parent text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY (parent, id)
);
CREATE TABLE indexed_fields (
  parent text COLLATE "C" NOT NULL,
  field text COLLATE "C" NOT NULL,
  PRIMARY KEY (parent, field)
);
CREATE TABLE field_index (
  parent text COLLATE "C" NOT NULL,
  field text COLLATE "C" NOT NULL,
  value bytea NOT NULL,
  id text COLLATE "C" NOT NULL,
  PRIMARY KEY (parent, field, value, id)
);
)sql" },
    // Accounts and their sessions. Password hashes, factor secrets and pending set-up
    // secrets never leave the server; session, challenge and reset tokens are kept as
    // their SHA-256 digest only. Times are milliseconds since 1970 (UTC).
    Migration { 2, R"sql(
CREATE TABLE accounts (
  uid text COLLATE "C" PRIMARY KEY,
  email text COLLATE "C" NOT NULL UNIQUE,
  password_hash text NOT NULL,
  display_name text NOT NULL DEFAULT '',
  email_verified boolean NOT NULL DEFAULT false,
  disabled boolean NOT NULL DEFAULT false,
  token_generation bigint NOT NULL DEFAULT 0,
  created_millis bigint NOT NULL,
  registration_details text
);
CREATE TABLE account_factors (
  uid text COLLATE "C" PRIMARY KEY,
  account_uid text COLLATE "C" NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,
  display_name text NOT NULL,
  factor_id text NOT NULL,
  secret text NOT NULL,
  enrolled_micros bigint NOT NULL,
  last_used_step bigint NOT NULL DEFAULT -1
);
CREATE INDEX account_factors_by_account ON account_factors (account_uid, enrolled_micros);
CREATE TABLE sessions (
  token_digest bytea PRIMARY KEY,
  account_uid text COLLATE "C" NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,
  token_generation bigint NOT NULL,
  second_factor_uid text NOT NULL DEFAULT '',
  auth_millis bigint NOT NULL
);
CREATE INDEX sessions_by_account ON sessions (account_uid);
CREATE TABLE sign_in_challenges (
  id_digest bytea PRIMARY KEY,
  account_uid text COLLATE "C" NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,
  token_generation bigint NOT NULL,
  started_millis bigint NOT NULL,
  completed boolean NOT NULL DEFAULT false
);
CREATE TABLE pending_factor_secrets (
  secret text PRIMARY KEY,
  account_uid text COLLATE "C" NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,
  created_millis bigint NOT NULL
);
CREATE TABLE sign_in_failures (
  id bigserial PRIMARY KEY,
  kind text NOT NULL,
  subject text COLLATE "C" NOT NULL,
  at_millis bigint NOT NULL
);
CREATE INDEX sign_in_failures_by_subject ON sign_in_failures (kind, subject, at_millis);
CREATE TABLE reset_requests (
  email text COLLATE "C" NOT NULL,
  at_millis bigint NOT NULL
);
CREATE INDEX reset_requests_by_email ON reset_requests (email, at_millis);
CREATE TABLE reset_tokens (
  token_digest bytea PRIMARY KEY,
  account_uid text COLLATE "C" NOT NULL REFERENCES accounts (uid) ON DELETE CASCADE,
  created_millis bigint NOT NULL,
  expires_millis bigint NOT NULL,
  used boolean NOT NULL DEFAULT false
);
)sql" },
    // Stored files: one row per object and its bytes in chunks, replaced together in
    // one transaction. Chunks are kept uncompressed: uploads are mostly PDFs and
    // images, which compression only costs time on.
    Migration { 3, R"sql(
CREATE TABLE stored_objects (
  path text COLLATE "C" PRIMARY KEY,
  content_type text NOT NULL DEFAULT '',
  size bigint NOT NULL,
  updated_millis bigint NOT NULL
);
CREATE TABLE stored_object_chunks (
  path text COLLATE "C" NOT NULL REFERENCES stored_objects (path) ON DELETE CASCADE,
  seq integer NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY (path, seq)
);
ALTER TABLE stored_object_chunks ALTER COLUMN data SET STORAGE EXTERNAL;
)sql" },
    // Push delivery. A session names the device token of its desktop; a queued push
    // notification becomes one row per device its recipient's subscriptions name,
    // which waits there until that device's stream takes it. A request written to an
    // outbox wakes the delivering servers (LISTEN "velmora_outbox").
    Migration { 4, R"sql(
CREATE TABLE push_tokens (
  session_digest bytea PRIMARY KEY REFERENCES sessions (token_digest) ON DELETE CASCADE,
  device_token text COLLATE "C" NOT NULL,
  registered_millis bigint NOT NULL
);
CREATE TABLE push_deliveries (
  device_token text COLLATE "C" NOT NULL,
  message_id text COLLATE "C" NOT NULL,
  recipient_email text COLLATE "C" NOT NULL,
  title text NOT NULL,
  kind text NOT NULL,
  link text NOT NULL,
  body text NOT NULL,
  queued_millis bigint NOT NULL,
  PRIMARY KEY (device_token, message_id)
);
CREATE FUNCTION velmora_outbox_written() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('velmora_outbox', '');
  RETURN NULL;
END
$$;
CREATE TRIGGER documents_outbox_written AFTER INSERT ON documents FOR EACH ROW
  WHEN (NEW.parent IN ('outboundPushNotifications', 'outboundEmails', 'verificationEmailRequests'))
  EXECUTE FUNCTION velmora_outbox_written();
)sql" },
    // A device takes its waiting messages in the order they were fanned out to it: two
    // fanned out in the same millisecond kept no order between them.
    Migration { 5, R"sql(
ALTER TABLE push_deliveries ADD COLUMN seq bigserial;
)sql" },
    // A field's index entry holds the first 1024 bytes of a value's order key, so no
    // stored value can outgrow PostgreSQL's index entries; the full key beside it keeps
    // lookups and order exact. The rows are made again by the first query that needs
    // them, for the fields the application queries only.
    Migration { 6, R"sql(
DELETE FROM field_index;
DELETE FROM indexed_fields;
ALTER TABLE field_index DROP CONSTRAINT field_index_pkey;
ALTER TABLE field_index ADD PRIMARY KEY (parent, field, id);
CREATE INDEX field_index_by_value ON field_index (parent, field, substring(value FROM 1 FOR 1024), id);
)sql" },
    // Sessions end once unused for a while: a session from before counts as used when
    // the server that knows this first starts.
    Migration { 7, R"sql(
ALTER TABLE sessions ADD COLUMN last_used_millis bigint;
UPDATE sessions SET last_used_millis = (extract(epoch FROM now()) * 1000)::bigint;
ALTER TABLE sessions ALTER COLUMN last_used_millis SET NOT NULL;
)sql" },
    // A message stays until its desktop acknowledges it, so one stream at a time sends a
    // device's messages, on whichever server: the stream that holds the device's lease,
    // which it renews while it runs and which lapses when its server dies.
    Migration { 8, R"sql(
CREATE TABLE push_stream_leases (
  device_token text COLLATE "C" NOT NULL,
  recipient_email text COLLATE "C" NOT NULL,
  holder text COLLATE "C" NOT NULL,
  expires_at timestamptz NOT NULL,
  PRIMARY KEY (device_token, recipient_email)
);
)sql" },
    // An upload's chunks as they arrive, before its last byte: the stored object is
    // replaced from them in one transaction, so the server holds no more than a chunk
    // of it. Not logged: what a crash loses is only uploads that were never finished.
    Migration { 9, R"sql(
CREATE UNLOGGED TABLE upload_chunks (
  upload text COLLATE "C" NOT NULL,
  seq integer NOT NULL,
  data bytea NOT NULL,
  started_millis bigint NOT NULL,
  PRIMARY KEY (upload, seq)
);
ALTER TABLE upload_chunks ALTER COLUMN data SET STORAGE EXTERNAL;
)sql" },
    // The order of the outboxes is the order of the commits that stored their requests,
    // whatever time a request says: a request joins its queue as its transaction
    // commits, one outbox's commits taking turns for it, and leaves once handled. A
    // change made for a call commits only up to the call's last moment, which the
    // database checks as it commits (velmora_commit_in_time, raising VL001).
    Migration { 10, R"sql(
CREATE FUNCTION velmora_commit_in_time() RETURNS void LANGUAGE plpgsql AS $$
DECLARE
  last_moment text := current_setting('velmora.commit_by', true);
BEGIN
  IF coalesce(last_moment, '') <> '' AND clock_timestamp() > last_moment::timestamptz THEN
    RAISE EXCEPTION 'the call is past its last moment to commit' USING ERRCODE = 'VL001';
  END IF;
END
$$;
CREATE SEQUENCE outbox_queue_seq;
CREATE TABLE outbox_queue (
  parent text COLLATE "C" NOT NULL,
  id text COLLATE "C" NOT NULL,
  seq bigint NOT NULL,
  PRIMARY KEY (parent, id),
  FOREIGN KEY (parent, id) REFERENCES documents (parent, id) ON DELETE CASCADE
);
CREATE INDEX outbox_queue_in_order ON outbox_queue (parent, seq);
CREATE FUNCTION velmora_outbox_queued() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  -- Held until the commit is visible: the next commit of this outbox takes a later place.
  PERFORM pg_advisory_xact_lock(7365103, hashtext(NEW.parent));
  INSERT INTO outbox_queue (parent, id, seq)
    SELECT NEW.parent, NEW.id, nextval('outbox_queue_seq')
    WHERE EXISTS (SELECT 1 FROM documents WHERE parent = NEW.parent AND id = NEW.id)
    ON CONFLICT DO NOTHING;
  -- What this waited for may have taken the call past its last moment.
  PERFORM velmora_commit_in_time();
  RETURN NULL;
END
$$;
CREATE CONSTRAINT TRIGGER documents_outbox_queued AFTER INSERT ON documents
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
  WHEN (NEW.parent IN ('outboundPushNotifications', 'outboundEmails', 'verificationEmailRequests'))
  EXECUTE FUNCTION velmora_outbox_queued();
)sql", queueStoredRequests },
    // The community posts each student made in the last day, by the server's clock:
    // a post's own time is the desktop's.
    Migration { 11, R"sql(
CREATE TABLE community_posts_made (
  author text COLLATE "C" NOT NULL,
  at_millis bigint NOT NULL
);
CREATE INDEX community_posts_made_by_author ON community_posts_made (author, at_millis);
)sql" },
    // A device's waiting messages are keyed by the SHA-256 of its token, 32 bytes
    // whatever the token's length: a token stored before tokens had a cap may be longer
    // than an index entry can hold. The digest is made by the database from the token,
    // for the rows already there too. (The database's encoding never changes, so its
    // conversion to UTF-8 gives one answer for one text, as an index needs.)
    // A request whose delivery fails on its own counts its tries in the queue, and is
    // marked failed after a few, so it holds no request behind it.
    Migration { 12, R"sql(
CREATE FUNCTION velmora_device_digest(token text) RETURNS bytea LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT sha256(convert_to(token, 'UTF8'))
$$;
ALTER TABLE push_deliveries ADD COLUMN device_digest bytea GENERATED ALWAYS AS (velmora_device_digest(device_token)) STORED;
ALTER TABLE push_deliveries DROP CONSTRAINT push_deliveries_pkey;
ALTER TABLE push_deliveries ADD PRIMARY KEY (device_digest, message_id);
ALTER TABLE outbox_queue ADD COLUMN failed_tries integer NOT NULL DEFAULT 0;
)sql" },
    // The writes desktops sent with an id: stored by the transaction that stored the
    // write, or refused by a desktop's question about it that came first.
    Migration { 13, R"sql(
CREATE TABLE stored_writes (
  write_id text COLLATE "C" PRIMARY KEY,
  caller text COLLATE "C" NOT NULL,
  stored boolean NOT NULL,
  at_millis bigint NOT NULL
);
CREATE INDEX stored_writes_by_time ON stored_writes (at_millis);
)sql" },
    // A sign-in attempt is counted while its check runs and settled as failed once the
    // check finds it wrong; failures counted before were all settled.
    Migration { 14, R"sql(
ALTER TABLE sign_in_failures ADD COLUMN pending boolean NOT NULL DEFAULT false;
)sql" },
};

// Any fixed number: the lock only keeps starting servers from migrating at once.
constexpr const char* kMigrationLock = "SELECT pg_advisory_lock(7365102)";
constexpr const char* kTryMigrationLock = "SELECT pg_try_advisory_lock(7365102)::text";
constexpr const char* kMigrationUnlock = "SELECT pg_advisory_unlock(7365102)";
// A schema change may take long, and a server starting beside another waits for its
// migration: neither is held to the limits of ordinary calls.
constexpr const char* kUnlimited = "SET lock_timeout = 0; SET statement_timeout = 0";
constexpr const char* kLimited = "RESET lock_timeout; RESET statement_timeout";
// How often a server waiting for another's migration asks again, and looks whether it
// is being stopped meanwhile.
constexpr std::chrono::milliseconds kLockRetry(100);

// Takes the migration lock, waiting for it as long as `stopRequested` (when given)
// answers false: false when the wait ended that way.
bool takeMigrationLock(SqlConnection& sql, const std::function<bool()>& stopRequested)
{
    if (!stopRequested) {
        sql.run(kMigrationLock);
        return true;
    }
    while (!stopRequested()) {
        if (sql.run(kTryMigrationLock).bytes(0, 0) == "true")
            return true;
        std::this_thread::sleep_for(kLockRetry);
    }
    return false;
}

bool apply(SqlConnection& sql, std::span<const Migration> migrations, const std::function<bool()>& stopRequested);

} // namespace

std::span<const Migration> knownMigrations()
{
    return kMigrations;
}

int latestSchemaVersion()
{
    return kMigrations.back().version;
}

void applyMigrations(SqlConnection& sql)
{
    apply(sql, kMigrations, {});
}

void applyMigrations(SqlConnection& sql, std::span<const Migration> migrations)
{
    apply(sql, migrations, {});
}

bool applyMigrationsUnlessStopped(SqlConnection& sql, const std::function<bool()>& stopRequested)
{
    return apply(sql, kMigrations, stopRequested);
}

namespace {

bool apply(SqlConnection& sql, std::span<const Migration> migrations, const std::function<bool()>& stopRequested)
{
    sql.runScript(kUnlimited);
    if (!takeMigrationLock(sql, stopRequested)) {
        sql.runScript(kLimited);
        return false;
    }
    try {
        sql.run("CREATE TABLE IF NOT EXISTS schema_migrations ("
                "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
        SqlRows recorded = sql.run("SELECT version::text FROM schema_migrations ORDER BY version");
        std::set<int> applied;
        for (int i = 0; i < recorded.size(); ++i)
            applied.insert(recorded.bytes(i, 0).toInt());
        for (const int version : applied) {
            const bool known = std::any_of(migrations.begin(), migrations.end(),
                [version](const Migration& migration) { return migration.version == version; });
            if (!known)
                throw ServiceError(QStringLiteral("failed-precondition"),
                    QStringLiteral("The database has schema version %1, which this server does not know.")
                        .arg(version));
        }
        // Every known step not yet recorded runs, a lower number first: a step numbered
        // below one already applied (made on another line of work at the same time)
        // still runs once.
        for (const Migration& migration : migrations) {
            if (applied.count(migration.version))
                continue;
            sql.run("BEGIN");
            sql.runScript(migration.sql);
            if (migration.then)
                migration.then(sql);
            sql.run("INSERT INTO schema_migrations (version) VALUES ($1)",
                { SqlParam::text(QByteArray::number(migration.version)) });
            sql.run("COMMIT");
        }
    } catch (...) {
        try {
            sql.run("ROLLBACK");
            sql.run(kMigrationUnlock);
            sql.runScript(kLimited);
        } catch (const SqlFailure&) {
        }
        throw;
    }
    sql.run(kMigrationUnlock);
    sql.runScript(kLimited);
    return true;
}

} // namespace

} // namespace velmora::server
