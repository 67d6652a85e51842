// (being written)
import { runWalk } from './lib.mjs';

await runWalk('receipts', async () => {}, { program: process.argv[2], fakes: process.argv[3] });
