// How the program speaks for this business: the tax's own name, the country's date style.
// loadVoice() is awaited once by the shell before the first screen.
export async function loadVoice() {}
