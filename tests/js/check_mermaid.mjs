// Parses each Mermaid file named on the command line with the Mermaid
// library's own parser. Prints "ok <file>" or "error <file>: <message>" per
// file and exits 1 when any file fails to parse.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';

const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');
globalThis.window = dom.window;
globalThis.document = dom.window.document;
globalThis.DOMParser = dom.window.DOMParser;
globalThis.Element = dom.window.Element;
globalThis.HTMLElement = dom.window.HTMLElement;

const { default: mermaid } = await import('mermaid');
// Large programs draw more than the 500 links a page allows by default; the
// limit guards rendering, not the syntax checked here.
mermaid.initialize({
  startOnLoad: false,
  securityLevel: 'strict',
  maxEdges: 1000000,
  flowchart: { htmlLabels: false },
});

let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    await mermaid.parse(readFileSync(file, 'utf8'));
    console.log(`ok ${file}`);
  } catch (error) {
    failed += 1;
    const message = String(error && error.message ? error.message : error).split('\n').join(' | ');
    console.log(`error ${file}: ${message}`);
  }
}
process.exit(failed ? 1 : 0);
