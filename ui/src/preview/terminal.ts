// The browser preview's terminals: a banner when a pane opens, then an echo of what is typed.

const ESC = '\x1b';

export function previewBanner(title: string): string {
  return (
    `${ESC}[1;38;5;33m${title}${ESC}[0m\r\n` +
    `${ESC}[2mNo desktop backend in the browser preview. Type to see input echo.${ESC}[0m\r\n` +
    '\r\n$ '
  );
}

// Handles typed input against the pane's line buffer: returns the new buffer and what to write.
export function previewEcho(line: string, input: string): { line: string; out: string } {
  let out = '';
  for (const ch of input) {
    if (ch === '\r') {
      out += '\r\n';
      if (line !== '') out += `echo: ${line}\r\n`;
      out += '$ ';
      line = '';
    } else if (ch === '\x7f') {
      if (line !== '') {
        line = [...line].slice(0, -1).join('');
        out += '\b \b';
      }
    } else if (ch >= ' ') {
      line += ch;
      out += ch;
    }
  }
  return { line, out };
}
