// (being written)
import { runWalk } from './lib.mjs';

await runWalk('archive', async () => {}, { program: process.argv[2] });
