// Placeholder: the main screen is being built.
export default function MainScreen() {
  return <div className="main-screen" />;
}
