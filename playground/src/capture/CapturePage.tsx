export function CapturePage() {
  return (
    <main className="capture">
      <h1>Quick Capture</h1>
    </main>
  );
}
