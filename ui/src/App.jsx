import { useEffect, useState } from 'react';
import { invoke } from './backend.js';

export default function App() {
  const [name, setName] = useState('Tarnwick');
  const [greeting, setGreeting] = useState('');
  const [error, setError] = useState('');

  const greet = async (who) => {
    setError('');
    try {
      setGreeting(await invoke('greet', { name: who }));
    } catch (e) {
      setGreeting('');
      setError(e.message);
    }
  };

  useEffect(() => {
    greet('Tarnwick');
  }, []);

  return (
    <main className="shell">
      <h1>Tarnwick Studio</h1>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          greet(name);
        }}
      >
        <input value={name} onChange={(e) => setName(e.target.value)} aria-label="Name" />
        <button type="submit">Greet</button>
      </form>
      <p id="greeting">{greeting}</p>
      {error && <p id="error" className="error">{error}</p>}
    </main>
  );
}
