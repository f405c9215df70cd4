// Files that sit beside the page (catalogues, sounds). Read with a request, not fetch: the
// desktop window's own scheme answers requests and media elements, but not fetch.
function request<T>(file: string, type: XMLHttpRequestResponseType): Promise<T> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", file);
    request.responseType = type;
    request.onload = () =>
      (request.status === 200 || request.status === 0) && request.response ? resolve(request.response as T) : reject(new Error(`${file}: ${request.status}`));
    request.onerror = () => reject(new Error(file));
    request.send();
  });
}

export function pageBytes(file: string): Promise<ArrayBuffer> {
  return request<ArrayBuffer>(file, "arraybuffer");
}

export function pageText(file: string): Promise<string> {
  return request<string>(file, "text");
}
