-- The books' schema: every table and lookup index, applied whole at every start.
-- Every statement is idempotent, so the script runs against a new or an existing
-- database alike; columns added in later versions reach older databases through
-- db::ADDED_COLUMNS, and the two table rebuilds live in db/migrate.cpp.
-- Money is INTEGER cents (or mills); dates are ISO text; flags are INTEGER 0/1.

CREATE TABLE IF NOT EXISTS settings (
    key         TEXT PRIMARY KEY,
    value       TEXT,
    updated_at  TEXT
);

CREATE TABLE IF NOT EXISTS audit_log (
    id          INTEGER PRIMARY KEY,
    at          TEXT NOT NULL,
    entity      TEXT NOT NULL,
    entity_id   INTEGER,
    action      TEXT NOT NULL,
    detail      TEXT
);

-- Names are kept distinct ignoring case by the writers; connectors find their
-- account by exact name, so no constraint is declared here.
CREATE TABLE IF NOT EXISTS accounts (
    id                     INTEGER PRIMARY KEY,
    name                   TEXT NOT NULL,
    kind                   TEXT NOT NULL,
    opening_balance_cents  INTEGER NOT NULL DEFAULT 0,
    opening_date           TEXT,
    is_tax_reserve         INTEGER NOT NULL DEFAULT 0,
    is_active              INTEGER NOT NULL DEFAULT 1,
    sort                   INTEGER,
    notes                  TEXT
);

CREATE TABLE IF NOT EXISTS categories (
    id                        INTEGER PRIMARY KEY,
    code                      TEXT NOT NULL UNIQUE,
    name                      TEXT NOT NULL,
    kind                      TEXT NOT NULL,
    tax_treatment             TEXT,
    gst_treatment             TEXT DEFAULT 'standard',
    colour                    TEXT,
    default_business_use_pct  REAL DEFAULT 100,
    sort                      INTEGER,
    report_group              TEXT,
    notes                     TEXT,
    is_active                 INTEGER NOT NULL DEFAULT 1,
    is_contra                 INTEGER NOT NULL DEFAULT 0,
    detail_only               INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS contacts (
    id    INTEGER PRIMARY KEY,
    name  TEXT NOT NULL,
    kind  TEXT
);

CREATE TABLE IF NOT EXISTS category_rules (
    id                INTEGER PRIMARY KEY,
    match_field       TEXT NOT NULL,
    match_type        TEXT NOT NULL,
    pattern           TEXT NOT NULL,
    category_id       INTEGER,
    contact_id        INTEGER,
    business_use_pct  REAL,
    gst_treatment     TEXT,
    priority          INTEGER,
    is_active         INTEGER NOT NULL DEFAULT 1,
    hits              INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS import_batches (
    id             INTEGER PRIMARY KEY,
    started_at     TEXT NOT NULL,
    finished_at    TEXT,
    source         TEXT,
    filename       TEXT,
    rows_total     INTEGER,
    rows_imported  INTEGER,
    rows_skipped   INTEGER,
    rows_failed    INTEGER,
    log_json       TEXT
);

CREATE TABLE IF NOT EXISTS sales_orders (
    id                 INTEGER PRIMARY KEY,
    channel            TEXT NOT NULL,
    external_order_id  TEXT NOT NULL,
    order_date         TEXT,
    buyer              TEXT,
    currency           TEXT,
    items_cents        INTEGER,
    shipping_cents     INTEGER,
    additional_cents   INTEGER,
    coupon_cents       INTEGER,
    tax_cents          INTEGER,
    grand_total_cents  INTEGER,
    fee_cents          INTEGER,
    item_count         INTEGER,
    lot_count          INTEGER,
    status             TEXT,
    fy                 TEXT,
    raw_json           TEXT,
    synced_at          TEXT,
    txn_id             INTEGER,
    UNIQUE (channel, external_order_id)
);

CREATE TABLE IF NOT EXISTS receipts (
    id                     INTEGER PRIMARY KEY,
    file_path              TEXT NOT NULL,
    original_name          TEXT,
    sha256                 TEXT,
    mime                   TEXT,
    bytes                  INTEGER,
    added_at               TEXT,
    source                 TEXT,
    ocr_status             TEXT,
    ocr_error              TEXT,
    ocr_json               TEXT,
    confidence             REAL,
    vendor                 TEXT,
    reference              TEXT,
    doc_date               TEXT,
    total_cents            INTEGER,
    gst_cents              INTEGER,
    suggested_category_id  INTEGER,
    txn_id                 INTEGER,
    reviewed_at            TEXT
);

-- category_id carries no declared link: a category whose only entries are void is
-- deleted without moving them.
CREATE TABLE IF NOT EXISTS transactions (
    id                INTEGER PRIMARY KEY,
    txn_date          TEXT NOT NULL,
    account_id        INTEGER,
    category_id       INTEGER,
    contact_id        INTEGER,
    description       TEXT NOT NULL,
    reference         TEXT,
    notes             TEXT,
    amount_cents      INTEGER NOT NULL,
    gst_cents         INTEGER,
    gst_treatment     TEXT,
    business_use_pct  REAL,
    fy                TEXT NOT NULL,
    quarter           INTEGER NOT NULL,
    source            TEXT NOT NULL CHECK (source IN ('manual', 'excel_import', 'csv', 'ocr', 'bricklink', 'brickowl', 'stripe', 'paypal', 'ebay', 'system', 'square', 'lemonsqueezy')),
    external_id       TEXT,
    dedupe_hash       TEXT,
    status            TEXT NOT NULL,
    receipt_id        INTEGER,
    order_id          INTEGER,
    asset_id          INTEGER,
    batch_id          INTEGER,
    created_at        TEXT,
    updated_at        TEXT,
    split_group       TEXT
);

CREATE TABLE IF NOT EXISTS receipt_index (
    id                   INTEGER PRIMARY KEY,
    path                 TEXT NOT NULL,
    filename             TEXT,
    folder               TEXT,
    bytes                INTEGER,
    modified_at          TEXT,
    fy_guess             TEXT,
    parse_kind           TEXT,
    parsed_date          TEXT,
    parsed_amount_cents  INTEGER,
    parsed_ref           TEXT,
    parsed_desc          TEXT,
    read_status          TEXT,
    read_json            TEXT,
    read_vendor          TEXT,
    read_date            TEXT,
    read_amount_cents    INTEGER,
    error                TEXT,
    match_status         TEXT,
    matched_txn_id       INTEGER,
    candidates_json      TEXT,
    reviewed_at          TEXT,
    scanned_at           TEXT
);

CREATE TABLE IF NOT EXISTS stock_counts (
    id           INTEGER PRIMARY KEY,
    fy           TEXT NOT NULL UNIQUE,
    as_at        TEXT,
    value_cents  INTEGER,
    method       TEXT,
    notes        TEXT,
    updated_at   TEXT
);

CREATE TABLE IF NOT EXISTS stock_lines (
    id               INTEGER PRIMARY KEY,
    fy               TEXT NOT NULL,
    sort             INTEGER,
    description      TEXT NOT NULL,
    quantity         REAL,
    unit             TEXT,
    unit_cost_cents  INTEGER,
    unit_cost_mills  INTEGER,
    basis            TEXT,
    notes            TEXT,
    updated_at       TEXT
);

CREATE TABLE IF NOT EXISTS checklist_items (
    id           INTEGER PRIMARY KEY,
    label        TEXT NOT NULL,
    section      TEXT,
    frequency    TEXT,
    match_hint   TEXT,
    category_id  INTEGER,
    sort         INTEGER,
    is_active    INTEGER NOT NULL DEFAULT 1,
    notes        TEXT
);

CREATE TABLE IF NOT EXISTS checklist_ticks (
    id         INTEGER PRIMARY KEY,
    item_id    INTEGER NOT NULL,
    fy         TEXT NOT NULL,
    month      INTEGER NOT NULL,
    state      TEXT,
    ticked_at  TEXT,
    note       TEXT,
    UNIQUE (item_id, fy, month)
);

CREATE TABLE IF NOT EXISTS vehicles (
    id          INTEGER PRIMARY KEY,
    name        TEXT NOT NULL,
    rego        TEXT,
    make_model  TEXT,
    is_default  INTEGER,
    is_active   INTEGER
);

CREATE TABLE IF NOT EXISTS places (
    id       INTEGER PRIMARY KEY,
    label    TEXT NOT NULL,
    address  TEXT,
    is_home  INTEGER,
    sort     INTEGER,
    lat      REAL,
    lon      REAL
);

CREATE TABLE IF NOT EXISTS routes (
    id             INTEGER PRIMARY KEY,
    from_place_id  INTEGER NOT NULL,
    to_place_id    INTEGER NOT NULL,
    km             REAL,
    minutes        REAL,
    source         TEXT,
    computed_at    TEXT,
    UNIQUE (from_place_id, to_place_id)
);

-- The place links are declared so that a place in use cannot be deleted while
-- trips still point at it; deleting a place first moves its name into its trips.
CREATE TABLE IF NOT EXISTS trips (
    id             INTEGER PRIMARY KEY,
    vehicle_id     INTEGER,
    trip_date      TEXT NOT NULL,
    purpose        TEXT NOT NULL,
    from_place_id  INTEGER REFERENCES places(id),
    to_place_id    INTEGER REFERENCES places(id),
    from_text      TEXT,
    to_text        TEXT,
    start_km       INTEGER,
    end_km         INTEGER,
    km             REAL NOT NULL,
    is_return      INTEGER,
    is_business    INTEGER,
    km_source      TEXT,
    fy             TEXT NOT NULL,
    notes          TEXT,
    stops          TEXT,
    rate_id        INTEGER,
    rate_manual    INTEGER NOT NULL DEFAULT 0,
    created_at     TEXT
);

-- cap_km NULL means no cap applies.
CREATE TABLE IF NOT EXISTS cents_per_km_rates (
    fy                  TEXT PRIMARY KEY,
    cents               INTEGER NOT NULL DEFAULT 0,
    cap_km              INTEGER,
    verified            INTEGER NOT NULL DEFAULT 0,
    source_note         TEXT,
    updated_at          TEXT NOT NULL,
    cents_above         INTEGER,
    cap_counts_private  INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS extra_mileage_rates (
    id            INTEGER PRIMARY KEY,
    fy            TEXT NOT NULL,
    label         TEXT NOT NULL,
    cents         REAL NOT NULL,
    cents_above   REAL,
    applies_from  TEXT,
    applies_to    TEXT,
    created_at    TEXT
);

CREATE TABLE IF NOT EXISTS geocode_cache (
    query         TEXT PRIMARY KEY,
    lat           REAL,
    lon           REAL,
    display_name  TEXT,
    provider      TEXT,
    cached_at     TEXT
);

-- Actions that can be undone: the rows each changed, as they were and as it left them
-- (detail, JSON by table), for the newest actions only. undone_at is set once undone.
-- AUTOINCREMENT: an undo number is never handed out twice.
CREATE TABLE IF NOT EXISTS undo_log (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    at         TEXT NOT NULL,
    action     TEXT NOT NULL,
    label      TEXT NOT NULL,
    detail     TEXT NOT NULL,
    undone_at  TEXT
);

-- A split purchase's own description, kept apart from its lines' descriptions.
CREATE TABLE IF NOT EXISTS split_purchases (
    id           INTEGER PRIMARY KEY,
    split_group  TEXT NOT NULL UNIQUE,
    description  TEXT NOT NULL
);

-- Lookups. An entry's fingerprint is distinct whenever it is present.
CREATE UNIQUE INDEX IF NOT EXISTS ux_txn_dedupe ON transactions(dedupe_hash) WHERE dedupe_hash IS NOT NULL;
CREATE INDEX IF NOT EXISTS ix_txn_source_external ON transactions(source, external_id);
CREATE INDEX IF NOT EXISTS ix_txn_date ON transactions(txn_date);
CREATE INDEX IF NOT EXISTS ix_txn_batch ON transactions(batch_id);
CREATE INDEX IF NOT EXISTS ix_txn_category ON transactions(category_id);
CREATE INDEX IF NOT EXISTS ix_receipts_sha256 ON receipts(sha256);
CREATE INDEX IF NOT EXISTS ix_receipts_txn ON receipts(txn_id);
-- The review queue in its own order, so a long queue is read without a sort; the CASE must
-- stay exactly as the queue's ORDER BY writes it (services/receipts/review.cpp).
CREATE INDEX IF NOT EXISTS ix_receipts_queue ON receipts(CASE WHEN ocr_status = 'done' THEN 0 ELSE 1 END, added_at DESC, id DESC) WHERE txn_id IS NULL;
CREATE INDEX IF NOT EXISTS ix_receipt_index_path ON receipt_index(path);
CREATE INDEX IF NOT EXISTS ix_rules_pattern ON category_rules(pattern COLLATE NOCASE);
-- The entry list and the account balances, read without visiting the rows where they can
-- be: a year's page in date order; a year's (or every year's) totals from a narrow index;
-- a year's searches from a wide one; each account's live movement.
CREATE INDEX IF NOT EXISTS ix_txn_fy_date ON transactions(fy, txn_date);
CREATE INDEX IF NOT EXISTS ix_txn_fy_totals ON transactions(fy, status, amount_cents);
CREATE INDEX IF NOT EXISTS ix_txn_fy_cover ON transactions(fy, status, amount_cents, txn_date, contact_id, description, reference, notes);
CREATE INDEX IF NOT EXISTS ix_txn_account_year ON transactions(account_id, fy, status, txn_date, amount_cents);
-- A year's figures by category (profit and loss, reports) and its purchases without a
-- receipt, read from the index alone. It replaces a narrower one of an older name.
DROP INDEX IF EXISTS ix_txn_fy_category;
CREATE INDEX IF NOT EXISTS ix_txn_year_category ON transactions(fy, category_id, status, txn_date, amount_cents, gst_cents, business_use_pct, receipt_id);
-- A year's marketplace orders per channel, summed from the index alone.
CREATE INDEX IF NOT EXISTS ix_orders_fy_channel ON sales_orders(fy, channel, shipping_cents, grand_total_cents, item_count);
