// The route groups, in the order that decides which route wins when two match:
// core, ledger, data, reports, receipts, advice, workflow, then the service's own health route.
#include "routers/mount.h"

#include "http/api.h"

namespace routers {

void ledger_routes(http::Group& g);     // entries and accounts
void splits_routes(http::Group& g);     // split purchases
void categories_routes(http::Group& g); // the chart of accounts
void rules_routes(http::Group& g);      // rules and suppliers
void undo_routes(http::Group& g);       // undoing an action
void settings_routes(http::Group& g);   // settings, audit log, year-start preview
void backup_routes(http::Group& g);     // backups and restore
void import_routes(http::Group& g);     // spreadsheet imports and batches
void credentials_routes(http::Group& g); // keys for outside services
void connectors_routes(http::Group& g);  // connectors, syncs and orders
void stock_routes(http::Group& g);      // profit and loss, stock counts and the stocktake worksheet
void reports_routes(http::Group& g);    // the dashboard, statistics and the ledger reports
void salestax_routes(http::Group& g);   // sales tax totals by year, quarter and month
void receipts_routes(http::Group& g);   // receipt filing, the review queue and reading
void archive_routes(http::Group& g);    // the receipts archive matched against the books
void advice_routes(http::Group& g);     // set-up steps and opening balance
void workflow_routes(http::Group& g);   // bulk recategorising
void system_routes(http::Group& g);     // health

void mount_all(http::Api& api) {
    http::Group ledger(api, "ledger");
    ledger_routes(ledger);
    splits_routes(ledger);
    categories_routes(ledger);
    rules_routes(ledger);
    undo_routes(ledger);
    http::Group data(api, "data");
    settings_routes(data);
    backup_routes(data);
    import_routes(data);
    credentials_routes(data);
    connectors_routes(data);
    http::Group reports(api, "reports");
    stock_routes(reports);
    reports_routes(reports);
    salestax_routes(reports);
    http::Group receipts(api, "receipts");
    receipts_routes(receipts);
    archive_routes(receipts);
    http::Group advice(api, "advice");
    advice_routes(advice);
    http::Group workflow(api, "workflow");
    workflow_routes(workflow);
    http::Group system(api, "system");
    system_routes(system);
}

}  // namespace routers
