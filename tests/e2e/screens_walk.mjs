// (being written)
import { runWalk } from './lib.mjs';

await runWalk('screens', async () => {}, { program: process.argv[2] });
